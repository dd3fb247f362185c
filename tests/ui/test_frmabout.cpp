/*
 * Builds real frmAbout windows and checks what a user sees and can do: texts in both languages,
 * layout, colours, ways to close, the credit box and the menu entry that opens the window. The
 * language comes from module1().LanguageOffset and the version from QCoreApplication. Both are
 * process-wide, so a test that needs other values sets them before it constructs the window, and
 * cleanup() puts them back. Most tests are table driven: a slot ending in _data fills the rows,
 * and the slot it is named after fetches one row per run.
 */
#include "support/FakeMessageBoxes.h"
#include "support/FindControl.h"
#include "support/GlyphCheck.h"
#include "support/LabelLayoutCheck.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/BannerPicture.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// Right of the banner and above Label1: the window's own background.
const QPoint kBackground(300, 20);

const QString kEnglishWarning = QStringLiteral(
    "Warning: this program is provided as is, without any warranty. It cannot promise to save "
    "your work at every power failure.");
const QString kChineseWarning =
    QStringLiteral("警告：本程序按原样提供，不附带任何担保，不能保证在每次停电时都保住您的工作。");

} // namespace

// Qt Test finds the tests by their private slots and runs them in declaration order.
// initTestCase() runs once before them all, cleanup() after every data row and not just after
// every function.
class TestFrmAbout : public QObject
{
    Q_OBJECT

private slots:
    // cleanup() first runs after a test has ended, so the first test needs the version set here.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0")); }
    void cleanup()
    {
        // A row that leaves 1000 here would turn the next test's window Chinese, and a version
        // left at 3.12.4 would break the comparisons with 3.0.0.
        module1().LanguageOffset = 0;
        QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
        // A null receiver means every object. Naming the DeferredDelete type delivers the
        // deletions that closed windows have posted, without going back to an event loop, so no
        // window lives on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void loadSetsTheLanguagesTexts_data();
    void loadSetsTheLanguagesTexts();
    void versionIsTheProgramsOwn_data();
    void versionIsTheProgramsOwn();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void textsShowWhole_data();
    void textsShowWhole();
    void chineseTextsHaveGlyphs();
    void fixedTitledWindowCentredOnTheScreen();
    void greyGroundBlueLabelsAndTheBanner();
    void command1IsDefaultAndCancel_data();
    void command1IsDefaultAndCancel();
    void creditBoxNeedsRightButtonAndAllThreeKeysOnTheBackground_data();
    void creditBoxNeedsRightButtonAndAllThreeKeysOnTheBackground();
    void creditBoxTextFollowsTheLanguage_data();
    void creditBoxTextFollowsTheLanguage();
    void menuEntryOpensOneModelessOwnedWindow();
};

void TestFrmAbout::loadSetsTheLanguagesTexts_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("texts"); // title, Label1, Label2, Label3, Label4
    QTest::newRow("english")
        << 0
        << QStringList{QStringLiteral("About Kestrel Monitor"), QStringLiteral("Kestrel Monitor"),
                       QStringLiteral("For Linux Ver 3.0.0"),
                       QStringLiteral("Copyright (C) 2026 The Kestrel Monitor developers"),
                       kEnglishWarning};
    QTest::newRow("chinese")
        << 1000
        << QStringList{QStringLiteral("关于Kestrel Monitor"), QStringLiteral("Kestrel监视器"),
                       QStringLiteral("For Linux Ver 3.0.0"),
                       QStringLiteral("版权所有 (C) 2026 Kestrel Monitor 开发者"), kChineseWarning};
}

// The offset has to be in place before the window is constructed, because the texts are compared
// straight after that, without showing it. The position in the list is also the label number:
// texts[0] is the title and texts[3] belongs to Label3, so the entries can't be reordered.
void TestFrmAbout::loadSetsTheLanguagesTexts()
{
    QFETCH(int, offset);
    QFETCH(QStringList, texts);
    module1().LanguageOffset = int16_t(offset);
    frmAbout window;

    QCOMPARE(window.windowTitle(), texts[0]);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(control<QLabel>(&window, QStringLiteral("Label%1").arg(i))->text(), texts[i]);
    // Fixed texts, but never read as markup all the same.
    for (QLabel *label : window.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QPushButton *ok = control<QPushButton>(&window, QStringLiteral("Command1"));
    // The button carries a picture in place of a caption, so there is no text to translate and the
    // same check holds for both languages.
    QVERIFY(ok->text().isEmpty());
    QVERIFY(!ok->icon().isNull());
}

void TestFrmAbout::versionIsTheProgramsOwn_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("project version") << "3.0.0";
    // Differs from the version that initTestCase() sets, so a number written into the window's own
    // text would pass the first row and fail this one.
    QTest::newRow("a later release") << "3.12.4";
}

void TestFrmAbout::versionIsTheProgramsOwn()
{
    QFETCH(QString, version);
    QCoreApplication::setApplicationVersion(version);
    frmAbout window;
    QCOMPARE(control<QLabel>(&window, QStringLiteral("Label2"))->text(),
             QStringLiteral("For Linux Ver ") + version);
}

void TestFrmAbout::controlsSitWhereTheTwipsSay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels");
    // Labels keep their designed left and middle and may only grow to their text.
    QTest::addColumn<bool>("mayGrow");
    QTest::newRow("Image1") << "Image1" << QRect(9, 8, 215, 111) << false;
    // Worked example for a label that may grow: its left edge must be exactly 234, its middle
    // within a pixel of y = (61 + 89) / 2 = 75, and its size at least 171 by 29. A larger font may
    // therefore widen it to the right, or heighten it equally up and down.
    QTest::newRow("Label1") << "Label1" << QRect(234, 61, 171, 29) << true;
    QTest::newRow("Label2") << "Label2" << QRect(66, 132, 275, 21) << true;
    QTest::newRow("Label3") << "Label3" << QRect(67, 168, 184, 16) << true;
    QTest::newRow("Frame1") << "Frame1" << QRect(19, 194, 371, 5) << false;
    QTest::newRow("Label4") << "Label4" << QRect(20, 210, 257, 49) << true;
    QTest::newRow("Command1") << "Command1" << QRect(316, 217, 72, 28) << false;
}

void TestFrmAbout::controlsSitWhereTheTwipsSay()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    QFETCH(bool, mayGrow);
    frmAbout window;
    QCOMPARE(window.size(), QSize(408, 262));
    const QRect place = control(&window, name)->geometry();
    // Controls that hold no text have no reason to grow, so all four numbers must match. The
    // checks below are for labels.
    if (!mayGrow) {
        QCOMPARE(place, pixels);
        return;
    }
    QCOMPARE(place.left(), pixels.left());
    // QRect::center() rounds to a whole pixel. Label3 spans rows 168 to 183, whose middle of 175.5
    // becomes 175, so a label that grows by an odd number of rows can seem to move by one.
    QVERIFY2(qAbs(place.center().y() - pixels.center().y()) <= 1,
             qPrintable(QStringLiteral("middle at %1").arg(place.center().y())));
    QVERIFY(place.width() >= pixels.width());
    QVERIFY(place.height() >= pixels.height());
}

void TestFrmAbout::textsShowWhole_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("version");
    QTest::newRow("english") << 0 << "3.0.0";
    QTest::newRow("chinese") << 1000 << "3.0.0";
    // Three characters longer than 3.0.0, which makes Label2 wider than in the other two rows.
    QTest::newRow("english, long version") << 0 << "10.12.14";
}

void TestFrmAbout::textsShowWhole()
{
    QFETCH(int, offset);
    QFETCH(QString, version);
    module1().LanguageOffset = int16_t(offset);
    QCoreApplication::setApplicationVersion(version);
    frmAbout window;
    window.show();
    // The helper returns a description of the first label at fault and an empty string when there
    // is none, so its result serves as both the check and the failure message.
    const QString problem = firstCutOrOverlappingLabel(&window);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestFrmAbout::chineseTextsHaveGlyphs()
{
    module1().LanguageOffset = 1000;
    frmAbout window;
    QString missing = firstMissingGlyph(window.windowTitle(), window.font());
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("title: ") + missing));
    // Label2 is left out because its text is the same in both languages and has no Chinese
    // characters.
    for (const char *name : {"Label1", "Label3", "Label4"}) {
        QLabel *label = control<QLabel>(&window, QLatin1String(name));
        missing = firstMissingGlyph(label->text(), label->font());
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + missing));
    }
}

void TestFrmAbout::fixedTitledWindowCentredOnTheScreen()
{
    frmAbout window;
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what stop the user from resizing the window; the flags
    // above only concern the title bar.
    QCOMPARE(window.minimumSize(), window.maximumSize());

    // The whole screen counts here, not the area left free by panels. The window has not been
    // shown yet, so its place must already be set by the constructor. The pixel of tolerance below
    // allows for the rounding of the two centres.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint offCentre = window.frameGeometry().center() - screen.center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestFrmAbout::greyGroundBlueLabelsAndTheBanner()
{
    frmAbout window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // grab() paints the window and its children into a pixmap, so the colours read below don't
    // depend on what else lies on the screen.
    const QImage shot = window.grab().toImage();
    QCOMPARE(shot.pixelColor(kBackground), QColor(192, 192, 192));
    for (const char *name : {"Label1", "Label2", "Label3"})
        QCOMPARE(control(&window, QLatin1String(name))->palette().color(QPalette::WindowText),
                 QColor(0, 0, 255));

    QLabel *image = control<QLabel>(&window, QStringLiteral("Image1"));
    // The label keeps the banner at its own size and leaves the stretching to scaledContents. The
    // pixmap therefore has the size kBannerSize and not that of the control, 215 by 111.
    QCOMPARE(image->pixmap().size(), kBannerSize);
    QVERIFY(image->hasScaledContents());
    // The banner's corner, stretched into the control's corner.
    QCOMPARE(shot.pixelColor(image->geometry().topLeft() + QPoint(2, 2)), kBannerBlue);
}

void TestFrmAbout::command1IsDefaultAndCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << "click";
    QTest::newRow("enter") << "enter";
    QTest::newRow("return") << "return";
    QTest::newRow("escape") << "escape";
}

void TestFrmAbout::command1IsDefaultAndCancel()
{
    QFETCH(QString, how);
    // The window has to be on the heap because closing it makes it delete itself. QPointer turns
    // null when that happens, which is how the end of the test can tell.
    QPointer<frmAbout> window = new frmAbout;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QPushButton *ok = control<QPushButton>(window, QStringLiteral("Command1"));
    QVERIFY(ok->isDefault());

    // The keys go to the window and not to the button, so closing doesn't hang on where the focus
    // is. Qt has separate codes for Enter on the keypad and Return on the main keys, hence a row
    // for each.
    if (how == QStringLiteral("click"))
        QTest::mouseClick(ok, Qt::LeftButton);
    else if (how == QStringLiteral("enter"))
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    else if (how == QStringLiteral("return"))
        QTest::keyClick(window, Qt::Key_Return);
    else
        QTest::keyClick(window, Qt::Key_Escape);

    // Closing just posts the deletion: the object must still exist here, hidden, and be gone once
    // the posted event has been delivered.
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

void TestFrmAbout::creditBoxNeedsRightButtonAndAllThreeKeysOnTheBackground_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("on"); // a control's name; empty for the window's background
    QTest::addColumn<bool>("shown");

    // The rows after the first two change one condition at a time: a key left out, another button,
    // or another place. Each must be enough to keep the box away.
    const int all = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int right = int(Qt::RightButton);
    QTest::newRow("right, shift+ctrl+alt") << right << all << QString() << true;
    // An extra key does no harm. The window has to test that the three keys are among those held;
    // comparing the whole set for equality would fail here.
    QTest::newRow("right, shift+ctrl+alt+meta")
        << right << (all | int(Qt::MetaModifier)) << QString() << true;
    QTest::newRow("right, shift+ctrl")
        << right << int(Qt::ShiftModifier | Qt::ControlModifier) << QString() << false;
    QTest::newRow("right, shift+alt")
        << right << int(Qt::ShiftModifier | Qt::AltModifier) << QString() << false;
    QTest::newRow("right, ctrl+alt")
        << right << int(Qt::ControlModifier | Qt::AltModifier) << QString() << false;
    QTest::newRow("right, no keys") << right << 0 << QString() << false;
    QTest::newRow("left, shift+ctrl+alt") << int(Qt::LeftButton) << all << QString() << false;
    QTest::newRow("middle, shift+ctrl+alt") << int(Qt::MiddleButton) << all << QString() << false;
    // The same press that opens the box on the background must do nothing on a control. Qt hands a
    // press that a child ignores on to its parent, so the window may get to see these too.
    QTest::newRow("right, shift+ctrl+alt on Label4") << right << all << "Label4" << false;
    QTest::newRow("right, shift+ctrl+alt on Label1") << right << all << "Label1" << false;
    QTest::newRow("right, shift+ctrl+alt on Image1") << right << all << "Image1" << false;
    QTest::newRow("right, shift+ctrl+alt on Frame1") << right << all << "Frame1" << false;
}

void TestFrmAbout::creditBoxNeedsRightButtonAndAllThreeKeysOnTheBackground()
{
    QFETCH(int, button);
    QFETCH(int, keys);
    QFETCH(QString, on);
    QFETCH(bool, shown);
    // Has to exist before the press. It collects the requested boxes in its shown list, so no real
    // box waits for someone to dismiss it.
    FakeMessageBoxes boxes;
    frmAbout window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget *target = &window;
    QPoint at = kBackground;
    if (on.isEmpty()) {
        // Guards the premise of these rows: if a control were ever moved over this point, the
        // press would no longer test the background.
        QCOMPARE(window.childAt(kBackground), nullptr);
    } else {
        target = control(&window, on);
        at = target->rect().center();
    }
    // The point is in the target's own coordinates: the fixed background point for the window, the
    // centre for a control. Press and release together must give one box at most.
    QTest::mousePress(target, Qt::MouseButton(button), Qt::KeyboardModifiers(keys), at);
    QTest::mouseRelease(target, Qt::MouseButton(button), Qt::KeyboardModifiers(keys), at);

    QCOMPARE(boxes.shown.size(), shown ? 1 : 0);
    QVERIFY(window.isVisible());
}

void TestFrmAbout::creditBoxTextFollowsTheLanguage_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("credit");
    QTest::addColumn<QString>("contact");
    QTest::newRow("english") << 0 << englishText(TextId::Copyright)
                             << "Contact: see the README file that comes with the program.";
    QTest::newRow("chinese") << 1000 << chineseText(TextId::Copyright)
                             << "联系方式：见程序附带的 README 文件。";
}

void TestFrmAbout::creditBoxTextFollowsTheLanguage()
{
    QFETCH(int, offset);
    QFETCH(QString, credit);
    QFETCH(QString, contact);
    module1().LanguageOffset = int16_t(offset);
    FakeMessageBoxes boxes;
    frmAbout window;
    window.show();
    // No release follows: the press alone has to bring up the box.
    QTest::mousePress(&window, Qt::RightButton,
                      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, kBackground);

    QCOMPARE(boxes.shown.size(), 1);
    const FakeMessageBoxes::Shown &box = boxes.shown.first();
    // The expected credit is read from the string table. Were it empty there, the comparison below
    // could pass with no credit shown at all.
    QVERIFY(!credit.isEmpty());
    QCOMPARE(box.text, credit + QStringLiteral("\n\n") + contact);
    QCOMPARE(box.title, QStringLiteral("Kestrel"));
    QCOMPARE(box.buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(box.icon, MessageBoxes::Icon::None);
}

void TestFrmAbout::menuEntryOpensOneModelessOwnedWindow()
{
    MainState state;
    frmMain main(state);
    // Ties the menu entry to a factory function. Nothing is built yet; the window comes into being
    // when the entry is triggered below.
    main.registerOwnedWindow(MainControl::mnuAbout, createAboutWindow);
    main.show();
    QAction *entry = main.findChild<QAction *>(MainControl::mnuAbout.toString());
    // Triggered twice on purpose: the second time must find the open window and not make another,
    // so the search below has to give exactly one.
    entry->trigger();
    entry->trigger();

    const QList<frmAbout *> opened = main.findChildren<frmAbout *>();
    QCOMPARE(opened.size(), 1);
    frmAbout *about = opened.first();
    QVERIFY(about->isVisible());
    // Having a parent would normally place a widget inside it. This one must be a top-level window
    // of its own that still belongs to main and leaves main usable.
    QVERIFY(about->isWindow());
    QVERIFY(!about->isModal());
    QCOMPARE(about->parentWidget(), &main);
    // Owned, yet centred on the screen rather than on its owner.
    const QPoint offCentre =
        about->frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1);
}

// Supplies main() with a QApplication. The class is declared in a .cpp file, so the code moc
// generates for Q_OBJECT has to be included after it.
QTEST_MAIN(TestFrmAbout)
#include "test_frmabout.moc"
