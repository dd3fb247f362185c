/*
 * Opens real Qt message boxes through QtMessageBoxes and checks both what the user would see and
 * the answer that comes back. The data rows pair an icon and a button set with the Qt values
 * expected from them. Since show() blocks until the box ends, the test first queues a callback
 * with answerNextBox, which runs inside the box's own event loop, copies what the box shows into a
 * local struct and clicks a button. The comparisons follow once show() has returned, so the
 * callback must be queued before that call.
 */
#include "ui/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// QTest keeps column values in QVariant, so these types have to be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(MessageBoxes::Icon)
Q_DECLARE_METATYPE(MessageBoxes::Buttons)
Q_DECLARE_METATYPE(MessageBoxes::Answer)

namespace {

// Answers the next modal box from inside its own event loop, as a user would, after
// `inspect` has looked at it. The box ends whatever the checks find: a check that fails
// in here only leaves this lambda, and a box left open would keep exec() waiting for
// ever. The caller stops when QTest::currentTestFailed() says a check failed.
template <typename Inspect>
void answerNextBox(QObject *context, QMessageBox::StandardButton click, Inspect inspect)
{
    // The zero timer fires once an event loop runs, which here is the one inside the modal box.
    // The lambda copies click and inspect because answerNextBox has returned by then.
    QTimer::singleShot(0, context, [click, inspect] {
        QWidget *modal = QApplication::activeModalWidget();
        auto endModal = [modal] {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(0);
            else if (modal)
                modal->close();
        };
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            // QFAIL returns from the lambda, so whatever modal widget is up has to be ended before
            // it.
            endModal();
            QFAIL("no message box is shown");
        }
        inspect(box);
        QAbstractButton *button = box->button(click);
        // A check may have failed inside inspect; the box is then ended without the click.
        // QVERIFY2 adds a failure of its own just where the button is missing.
        if (!button || QTest::currentTestFailed()) {
            endModal();
            QVERIFY2(button, "the box lacks the button to click");
            return;
        }
        button->click();
    });
}

} // namespace

class TestQtMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void showsTheBoxAndReturnsTheAnswer_data();
    void showsTheBoxAndReturnsTheAnswer();
};

void TestQtMessageBoxes::showsTheBoxAndReturnsTheAnswer_data()
{
    QTest::addColumn<MessageBoxes::Icon>("icon");
    QTest::addColumn<MessageBoxes::Buttons>("buttons");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<MessageBoxes::Answer>("answer");
    // -1: the caller names no default: Ok, or No for a question.
    QTest::addColumn<int>("askedDefault");
    QTest::addColumn<int>("qtDefault");
    QTest::newRow("warning with OK")
        << MessageBoxes::Icon::Exclamation << MessageBoxes::Buttons::Ok << int(QMessageBox::Ok)
        << int(QMessageBox::Warning) << MessageBoxes::Answer::Ok << -1 << int(QMessageBox::Ok);
    QTest::newRow("question answered yes")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::Yes)
        << int(QMessageBox::Question) << MessageBoxes::Answer::Yes << -1 << int(QMessageBox::No);
    QTest::newRow("question answered no")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::No)
        << int(QMessageBox::Question) << MessageBoxes::Answer::No << -1 << int(QMessageBox::No);
    QTest::newRow("question with no as the default")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::No)
        << int(QMessageBox::Question) << MessageBoxes::Answer::No << int(MessageBoxes::Answer::No)
        << int(QMessageBox::No);
    QTest::newRow("question with yes as the default")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::Yes)
        << int(QMessageBox::Question) << MessageBoxes::Answer::Yes << int(MessageBoxes::Answer::Yes)
        << int(QMessageBox::Yes);
}

void TestQtMessageBoxes::showsTheBoxAndReturnsTheAnswer()
{
    QFETCH(MessageBoxes::Icon, icon);
    QFETCH(MessageBoxes::Buttons, buttons);
    QFETCH(int, click);
    QFETCH(int, qtIcon);
    QFETCH(MessageBoxes::Answer, answer);
    QFETCH(int, askedDefault);
    QFETCH(int, qtDefault);
    QWidget owner;
    owner.show();
    QtMessageBoxes boxes(&owner);

    struct Seen
    {
        QString text, title;
        int icon = -1;
        QWidget *parent = nullptr;
        int buttonCount = 0;
        int defaultButton = -1;
    } seen;
    // Capturing seen by reference works because it outlives show(), and show() runs the callback
    // before it returns.
    answerNextBox(this, QMessageBox::StandardButton(click), [&seen](QMessageBox *box) {
        QPushButton *defaultButton = box->defaultButton();
        seen = {box->text(),
                box->windowTitle(),
                int(box->icon()),
                box->parentWidget(),
                int(box->buttons().size()),
                defaultButton ? int(box->standardButton(defaultButton)) : -1};
    });

    const QString text = QStringLiteral("所选通信端口无效");
    const QString title = QStringLiteral("Warning");
    const MessageBoxes::Answer got =
        askedDefault < 0
            ? boxes.show(icon, buttons, text, title)
            : boxes.show(icon, buttons, text, title, MessageBoxes::Answer(askedDefault));
    // A failure inside the callback does not leave this function, and got would then be the result
    // of a forced close.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(got, answer);
    QCOMPARE(seen.text, QStringLiteral("所选通信端口无效"));
    QCOMPARE(seen.title, QStringLiteral("Warning"));
    QCOMPARE(seen.icon, qtIcon);
    QCOMPARE(seen.parent, &owner);
    // YesNo must give two buttons and Ok one, so an extra button is caught too.
    QCOMPARE(seen.buttonCount, buttons == MessageBoxes::Buttons::YesNo ? 2 : 1);
    QCOMPARE(seen.defaultButton, qtDefault);
}

QTEST_MAIN(TestQtMessageBoxes)
#include "test_frmmain_messageboxes.moc"
