/*
 * Checks the mains failure warning, frmAlert, against a fake AlertSource whose countdown and mains
 * state the tests set by hand. The window takes its first number from the source when it is built
 * and asks again on each timer tick, where it either shows the new number or closes because the
 * mains are back. The tests call the tick handler directly, so none has to wait for the timer.
 * Other tests cover texts, layout, colours, the OK button and showAlert(), which reuses an open
 * window and replaces a closed one.
 */
#include "support/FindControl.h"
#include "support/GlyphCheck.h"

#include "common/Module1.h"
#include "power/AlertSource.h"
#include "ui/frmAlert.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Its fields stay writable after the window has been built, so a test can change what the next
// tick will read. The defaults, 117 seconds and no mains, describe a failure in progress, in which
// the window stays open.
struct FakeAlertSource : AlertSource
{
    int countdownSeconds() const override { return seconds; }
    bool mainsNormal() const override { return mains; }

    int seconds = 117;
    bool mains = false;
};

// True once the window has been closed and its deferred delete has run.
bool gone(QPointer<frmAlert> &window)
{
    // Qt merely posts the deletion when such a window closes. Without this line the pointer would
    // still be set right after closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}

// Same order as the texts column: title, Label1, Label2, Command1. The list serves both the text
// comparison and the glyph check, so a new text here is covered by both.
const QStringList kChineseTexts = {QStringLiteral("警告"), QStringLiteral("警告！市电中断！"),
                                   QStringLiteral("系统关闭倒计时(秒)："), QStringLiteral("确 定")};

} // namespace

class TestFrmAlert : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The offset is process-wide; left at 1000 it would make the next test's window Chinese.
        module1().LanguageOffset = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void loadSetsTheLanguagesTexts_data();
    void loadSetsTheLanguagesTexts();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void textsFitTheirWindow_data();
    void textsFitTheirWindow();
    void fixedSingleBorderCentredOnTheScreen();
    void yellowGroundRedSecondsAndTheWarningSign();
    void timerTickClosesOrRefreshes_data();
    void timerTickClosesOrRefreshes();
    void okClosesTheWindowOnly();
    void showAlertLoadsOnlyWhenNotOpen();
    void chineseTextsHaveGlyphs();
};

void TestFrmAlert::loadSetsTheLanguagesTexts_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("texts"); // title, Label1, Label2, Command1
    // The Chinese Label2 already names seconds as the unit, so the separate unit label is hidden
    // there; the English line needs it.
    QTest::addColumn<bool>("unitShown");
    QTest::newRow("english") << 0
                             << QStringList{QStringLiteral("Warning"),
                                            QStringLiteral("Warning! AC Fail!"),
                                            QStringLiteral("System Will Shutdown After:"),
                                            QStringLiteral("OK")}
                             << true;
    QTest::newRow("chinese") << 1000 << kChineseTexts << false;
}

void TestFrmAlert::loadSetsTheLanguagesTexts()
{
    QFETCH(int, offset);
    QFETCH(QStringList, texts);
    QFETCH(bool, unitShown);
    module1().LanguageOffset = int16_t(offset);
    FakeAlertSource source;
    frmAlert window(source);
    // isVisible() is false for every child of a window that is not shown, so without this the
    // English row would fail on the unit label.
    window.show();

    QCOMPARE(window.windowTitle(), texts[0]);
    QCOMPARE(control<QLabel>(&window, QStringLiteral("Label1"))->text(), texts[1]);
    QCOMPARE(control<QLabel>(&window, QStringLiteral("Label2"))->text(), texts[2]);
    QCOMPARE(control<QPushButton>(&window, QStringLiteral("Command1"))->text(), texts[3]);
    QLabel *unit = control<QLabel>(&window, QStringLiteral("Label3"));
    // The text is the same in both languages; the language decides only whether the label is seen.
    QCOMPARE(unit->text(), QStringLiteral("Second(s)"));
    QCOMPARE(unit->isVisible(), unitShown);
    // The number comes from the fake's default. It must be there at once, not after the first tick
    // a second later.
    QCOMPARE(control<QLabel>(&window, QStringLiteral("lblSecond"))->text(), QStringLiteral("117"));
    // Texts from a settings file must never be read as markup.
    for (const char *name : {"Label1", "Label2", "Label3", "lblSecond"})
        QCOMPARE(control<QLabel>(&window, QLatin1String(name))->textFormat(), Qt::PlainText);
}

void TestFrmAlert::controlsSitWhereTheTwipsSay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels"); // an empty size: only the place is designed
    QTest::newRow("Image1") << "Image1" << QRect(6, 12, 32, 32);
    // A width and height of 0 make QRect::isEmpty() true, so the test compares just the position,
    // here (70, 24), and leaves the size to the text and its font. lblSecond, at 33 by 16, is
    // compared in full.
    QTest::newRow("Label1") << "Label1" << QRect(70, 24, 0, 0);
    QTest::newRow("Label2") << "Label2" << QRect(40, 61, 0, 0);
    QTest::newRow("lblSecond") << "lblSecond" << QRect(116, 89, 33, 16);
    QTest::newRow("Label3") << "Label3" << QRect(164, 87, 0, 0);
    QTest::newRow("Command1") << "Command1" << QRect(101, 122, 70, 25);
}

void TestFrmAlert::controlsSitWhereTheTwipsSay()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    FakeAlertSource source;
    frmAlert window(source);
    QWidget *w = control(&window, name);
    if (pixels.isEmpty())
        QCOMPARE(w->pos(), pixels.topLeft());
    else
        QCOMPARE(w->geometry(), pixels);
    QCOMPARE(window.size(), QSize(270, 154));
}

void TestFrmAlert::textsFitTheirWindow_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("seconds");
    QTest::newRow("english") << 0 << 117;
    QTest::newRow("chinese") << 1000 << 117;
    // The largest signed 16-bit number, with two digits more than 117, which may need more than
    // the 33 pixels designed for it.
    QTest::newRow("english, five-digit seconds") << 0 << 32767;
}

void TestFrmAlert::textsFitTheirWindow()
{
    QFETCH(int, offset);
    QFETCH(int, seconds);
    module1().LanguageOffset = int16_t(offset);
    FakeAlertSource source;
    // Set before the window is built, since it reads the number while loading.
    source.seconds = seconds;
    frmAlert window(source);
    window.show();

    // The designed field covers columns 116 to 148, so its centre is column 132. A wider number
    // has to grow equally to both sides to stay there.
    const QRect designedSeconds(116, 89, 33, 16);
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Passes over the unit label when the language hides it, and Image1, a label that holds a
        // picture and no text.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QString what = label->objectName() + QStringLiteral(": ") + label->text();
        QVERIFY2(window.rect().contains(label->geometry()), qPrintable(what));
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(what));
    }
    // However long the number, it stays centred where it was designed.
    QCOMPARE(control(&window, QStringLiteral("lblSecond"))->geometry().center().x(),
             designedSeconds.center().x());
    // The unit starts at column 164. With its centre at 132 the number can reach from column 101
    // to 163, 63 pixels in all, before the two touch.
    QVERIFY(!control(&window, QStringLiteral("lblSecond"))
                 ->geometry()
                 .intersects(control(&window, QStringLiteral("Label3"))->geometry()));
}

void TestFrmAlert::fixedSingleBorderCentredOnTheScreen()
{
    FakeAlertSource source;
    frmAlert window(source);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal limits keep the window from being resized; the hints above only take away the title
    // bar buttons.
    QCOMPARE(window.minimumSize(), window.maximumSize());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is not shown in this test, so the constructor must have placed it. One pixel of
    // difference is allowed because centres are rounded to whole pixels.
    const QPoint offCentre = window.frameGeometry().center() - screen.center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestFrmAlert::yellowGroundRedSecondsAndTheWarningSign()
{
    FakeAlertSource source;
    frmAlert window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    // A spot clear of every control, right of the first line.
    QCOMPARE(shot.pixelColor(250, 10), QColor(255, 255, 0));

    // Reads the label's own pixmap and not the screenshot, so transparency can be checked: the
    // corner must let the window's ground through, while the face has a yellow of its own. The
    // dark parts are tested by lightness, below 40 of 255, and need not be pure black.
    const QImage sign = control<QLabel>(&window, QStringLiteral("Image1"))->pixmap().toImage();
    QCOMPARE(sign.size(), QSize(32, 32));
    QCOMPARE(sign.pixelColor(0, 0).alpha(), 0);            // outside the triangle
    QCOMPARE(sign.pixelColor(8, 27), QColor(255, 255, 0)); // its face
    QVERIFY(sign.pixelColor(16, 14).lightness() < 40);     // the exclamation mark
    QVERIFY(sign.pixelColor(16, 25).lightness() < 40);     // its dot

    QLabel *seconds = control<QLabel>(&window, QStringLiteral("lblSecond"));
    QCOMPARE(seconds->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(seconds->alignment(), Qt::AlignCenter);
}

void TestFrmAlert::timerTickClosesOrRefreshes_data()
{
    QTest::addColumn<bool>("mainsBack");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("mains back") << true << false;
    QTest::newRow("mains still failed") << false << true;
}

void TestFrmAlert::timerTickClosesOrRefreshes()
{
    QFETCH(bool, mainsBack);
    QFETCH(bool, stillOpen);
    FakeAlertSource source;
    // On the heap because the window deletes itself when it closes; the QPointer shows whether it
    // did.
    QPointer<frmAlert> window = new frmAlert(source);
    window->show();
    auto *timer = window->findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);

    // Both values change after loading, so the 116 checked below can have come only from the tick
    // and not from the constructor.
    source.seconds = 116;
    source.mains = mainsBack;
    // Called directly in place of waiting for the timer, whose name, state and interval have just
    // been checked.
    window->Timer1_Timer();

    // gone() first delivers the posted deletion, then looks. With the mains back the window must
    // have vanished; otherwise it is still there and has to be deleted below.
    QCOMPARE(!gone(window), stillOpen);
    if (stillOpen) {
        QVERIFY(window->isVisible());
        QCOMPARE(control<QLabel>(window, QStringLiteral("lblSecond"))->text(),
                 QStringLiteral("116"));
        delete window;
    }
}

void TestFrmAlert::okClosesTheWindowOnly()
{
    // The mains stay failed in the fake, so a tick would not close the window; it has to be the
    // button that does.
    FakeAlertSource source;
    QPointer<frmAlert> window = new frmAlert(source);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(control(window, QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(gone(window));
}

void TestFrmAlert::showAlertLoadsOnlyWhenNotOpen()
{
    QWidget owner;
    owner.show();
    FakeAlertSource source;
    // Belongs to the caller. showAlert() stores the window here and looks here the next time to
    // see whether one is open.
    QPointer<frmAlert> slot;

    frmAlert *first = frmAlert::showAlert(slot, source, &owner);
    QCOMPARE(slot.data(), first);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QCOMPARE(first->parentWidget(), &owner);

    // Open: only brought to the front, no second load.
    source.seconds = 90;
    QCOMPARE(frmAlert::showAlert(slot, source, &owner), first);
    QCOMPARE(control<QLabel>(first, QStringLiteral("lblSecond"))->text(), QStringLiteral("117"));
    QCOMPARE(owner.findChildren<frmAlert *>().size(), 1);

    // Closed, even before its deferred delete: the next showing loads a new one.
    first->close();
    frmAlert *second = frmAlert::showAlert(slot, source, &owner);
    QVERIFY(second != first);
    QCOMPARE(control<QLabel>(second, QStringLiteral("lblSecond"))->text(), QStringLiteral("90"));
    // Now the first window is really deleted, and the second must be the one left under the owner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(owner.findChildren<frmAlert *>().size(), 1);
}

void TestFrmAlert::chineseTextsHaveGlyphs()
{
    module1().LanguageOffset = 1000;
    FakeAlertSource source;
    frmAlert window(source);
    // Adds the number and the unit label's text to the translated ones. All are tested against the
    // window's font, which Qt passes on to child labels that have none of their own.
    for (const QString &text :
         kChineseTexts + QStringList{QStringLiteral("117"), QStringLiteral("Second(s)")})
        QVERIFY2(firstMissingGlyph(text, window.font()).isEmpty(),
                 qPrintable(text + QStringLiteral(": ") + firstMissingGlyph(text, window.font())));
}

QTEST_MAIN(TestFrmAlert)
#include "test_frmalert.moc"
