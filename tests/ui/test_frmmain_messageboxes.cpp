#include "ui/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(MessageBoxes::Icon)
Q_DECLARE_METATYPE(MessageBoxes::Buttons)
Q_DECLARE_METATYPE(MessageBoxes::Answer)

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
    QTest::newRow("warning with OK")
        << MessageBoxes::Icon::Exclamation << MessageBoxes::Buttons::Ok << int(QMessageBox::Ok)
        << int(QMessageBox::Warning) << MessageBoxes::Answer::Ok;
    QTest::newRow("question answered yes")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::Yes)
        << int(QMessageBox::Question) << MessageBoxes::Answer::Yes;
    QTest::newRow("question answered no")
        << MessageBoxes::Icon::Question << MessageBoxes::Buttons::YesNo << int(QMessageBox::No)
        << int(QMessageBox::Question) << MessageBoxes::Answer::No;
}

void TestQtMessageBoxes::showsTheBoxAndReturnsTheAnswer()
{
    QFETCH(MessageBoxes::Icon, icon);
    QFETCH(MessageBoxes::Buttons, buttons);
    QFETCH(int, click);
    QFETCH(int, qtIcon);
    QFETCH(MessageBoxes::Answer, answer);
    QWidget owner;
    owner.show();
    QtMessageBoxes boxes(&owner);

    struct Seen
    {
        QString text, title;
        int icon = -1;
        QWidget *parent = nullptr;
        int buttonCount = 0;
    } seen;
    // Answers the box from inside its own event loop, as a user would.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = {box->text(), box->windowTitle(), int(box->icon()), box->parentWidget(),
                int(box->buttons().size())};
        box->button(QMessageBox::StandardButton(click))->click();
    });

    const MessageBoxes::Answer got =
        boxes.show(icon, buttons, QStringLiteral("所选通信端口无效"), QStringLiteral("Warning"));

    QCOMPARE(got, answer);
    QCOMPARE(seen.text, QStringLiteral("所选通信端口无效"));
    QCOMPARE(seen.title, QStringLiteral("Warning"));
    QCOMPARE(seen.icon, qtIcon);
    QCOMPARE(seen.parent, &owner);
    QCOMPARE(seen.buttonCount, buttons == MessageBoxes::Buttons::YesNo ? 2 : 1);
}

QTEST_MAIN(TestQtMessageBoxes)
#include "test_frmmain_messageboxes.moc"
