/*
 * Drives the main window through its model and its widgets and checks that each side follows the
 * other. A test builds a MainWindowFixture, which captions a MainState and puts a frmMain over it,
 * then either writes to the state and reads the widgets, or triggers widgets and reads signals and
 * state. Table functions supply the rows for the test of the same name. The language offset lives
 * in the global module1(), so the fixture sets it on construction and puts it back to 0 on
 * destruction. Tests about frames, focus, painting or clicks show the window first; the others
 * work on the hidden window.
 */
#include "common/Module1.h"
#include "common/StringTable.h"
#include "support/GlyphCheck.h"

#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/BarView.h"
#include "ui/CenterForm.h"
#include "ui/ControlBinder.h"
#include "ui/StatusLineSpacing.h"
#include "ui/frmDateRc.h"
#include "ui/frmLog.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainterPath>
#include <QRawFont>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <memory>

namespace C = MainControl;

namespace {

// A main window over its design state, captioned in one language.
struct MainWindowFixture
{
    // The offset has to be in place before ApplyMainCaptions, which picks the caption language by
    // it. The window comes last, so it is built over a state that already has its captions and the
    // needles' resting geometry.
    explicit MainWindowFixture(int16_t languageOffset = 0)
    {
        module1().LanguageOffset = languageOffset;
        state.needles.recordRestingGeometry();
        ApplyMainCaptions(state);
        window = std::make_unique<frmMain>(state);
    }
    // The offset is global and would otherwise leak a Chinese setting into the next test. With two
    // fixtures alive, the first one destroyed resets it for both.
    ~MainWindowFixture() { module1().LanguageOffset = 0; }

    template <typename T = QWidget> T *find(const ControlName &name) const
    {
        return find<T>(name.toString());
    }
    // The search is recursive, so nested controls are found by name alone. T filters by type,
    // which matters where a menu and its action share one name. A miss returns null and logs the
    // name.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        T *w = window->findChild<T *>(name);
        if (!w)
            qWarning("no control named %s", qPrintable(name));
        return w;
    }
    QRect inClient(const ControlName &name) const { return inClient(name.toString()); }
    // Maps the control's origin through all its parents, so a control nested in a container can be
    // compared with a position in the client area.
    QRect inClient(const QString &name) const
    {
        QWidget *w = find(name);
        return QRect(w->mapTo(window->centralWidget(), QPoint(0, 0)), w->size());
    }
    // Where the window's outer top left corner is when it is centred on its screen.
    QPoint centredTopLeft() const
    {
        // Uses the whole screen and the window including its frame. On a 1920 pixel wide screen,
        // an outer width of 520 gives x = (1920 - 520) / 2 = 700 from the screen's left edge.
        const QRect screen = window->screen()->geometry();
        const QSize outer = window->frameGeometry().size();
        return screen.topLeft() +
               QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
    }

    void showAndWait()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Declared before the window on purpose of lifetime: members are destroyed in reverse order,
    // so the window goes while the state it was built over still exists.
    MainState state;
    std::unique_ptr<frmMain> window;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared here. A slot ending in
// _data is not a test itself; it fills the table, and the slot without the suffix then runs once
// per row with a new fixture where it builds one.
class TestFrmMain : public QObject
{
    Q_OBJECT
private slots:
    void needleTipsFollowSetNeedle_data();
    void needleTipsFollowSetNeedle();
    void barWidthsFromValueTexts_data();
    void barWidthsFromValueTexts();
    void anyValueChangeRewritesEveryBar();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void windowIsFixedWithoutMaximize();
    void loadCentresTheWindowAtItsRealSize();
    void centringWaitsForTheFirstShow();
    void modelAndWidgetNamesAgree();
    void menuCaptionsInBothLanguages_data();
    void menuCaptionsInBothLanguages();
    void menuTreeAndHiddenEntries();
    void windowEntryOpensOneWindow();
    void commandEntriesEmitTheirNames_data();
    void commandEntriesEmitTheirNames();
    void exitAndCloseBoxQueryUnloadOnce();
    void activationIsForwarded();
    void doubleClickSwitchesOnlyOnBackgrounds_data();
    void doubleClickSwitchesOnlyOnBackgrounds();
    void statusBarTextsKeepClearOfEachOther_data();
    void statusBarTextsKeepClearOfEachOther();
    void chineseTextsRenderInTheWindowFonts();
    void outsideTextsShowAsPlainText_data();
    void outsideTextsShowAsPlainText();
    void widgetsFollowEveryChangeOfTheirControl_data();
    void widgetsFollowEveryChangeOfTheirControl();
    void partialRepaintsShowWhatAFullPaintShows_data();
    void partialRepaintsShowWhatAFullPaintShows();
};

void TestFrmMain::needleTipsFollowSetNeedle_data()
{
    // x and y are the expected X2 and Y2 of the needle's line, its moving end. The value is cast
    // to int16_t before it reaches SetNeedle.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("input at its minimum") << 0 << 200 << 1410.0 << 2325.0;
    QTest::newRow("input at its maximum") << 0 << 250 << 615.0 << 1530.0;
    QTest::newRow("battery half full") << 3 << 50 << 6468.0 << 3417.0;
    QTest::newRow("frequency at its maximum") << 4 << 80 << 630.0 << 3285.0;
}

void TestFrmMain::needleTipsFollowSetNeedle()
{
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(double, x);
    QFETCH(double, y);
    MainWindowFixture f;
    // Looked up as a plain QObject because only the properties X1 to Y2 are needed, whatever class
    // the line has.
    QObject *line = f.window->findChild<QObject *>(arrayName("Line1", index));
    QVERIFY(line);
    // Read before the needle moves, so the last check can tell a turn from a shift of the whole
    // line.
    const QPointF pivot(line->property("X1").toDouble(), line->property("Y1").toDouble());

    f.state.needles.SetNeedle(index, int16_t(value));

    // Any deviation below one unit passes, which leaves room for rounding in the computed tip.
    QVERIFY(qAbs(line->property("X2").toDouble() - x) < 1.0);
    QVERIFY(qAbs(line->property("Y2").toDouble() - y) < 1.0);
    // The pivot stays where it was designed.
    QCOMPARE(QPointF(line->property("X1").toDouble(), line->property("Y1").toDouble()), pivot);
}

void TestFrmMain::barWidthsFromValueTexts_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    // The expected widths fit 15 twips, one pixel, plus the value times a factor for its row.
    // Input: 330 x 14.4 + 15 = 4767. Load: 150 x 31.7 + 15 = 4770.
    QTest::addColumn<float>("width");
    // Full scale fills the container in every row; a wrong factor shows at once.
    QTest::newRow("input 330 V full") << 0 << "330" << 4767.0f;
    // Same factor as the input row: 220 x 14.4 + 15 = 3183.
    QTest::newRow("output 220 V") << 1 << "220.0" << 3183.0f;
    QTest::newRow("load 150 % full") << 2 << "150" << 4770.0f;
    QTest::newRow("battery 100 % full") << 3 << "100" << 4770.0f;
    QTest::newRow("temperature 75 full") << 4 << "75" << 4770.0f;
    QTest::newRow("frequency 65 Hz full") << 5 << "65" << 4770.0f;
    // The frequency scale starts at 40, not at 0: (50 - 40) x 190.2 + 15 = 1917, and 65 gives 25 x
    // 190.2 + 15 = 4770.
    QTest::newRow("frequency 50.0 Hz") << 5 << "50.0" << 1917.0f;
    // Without a lower limit this would come out as -0.1 x 190.2 + 15, less than the minimum of 15.
    QTest::newRow("frequency 39.9 Hz below scale") << 5 << "39.9" << 15.0f;
    QTest::newRow("frequency exactly 40") << 5 << "40" << 15.0f;
    // From here on, texts that are not plain numbers must give the minimum width, the same as a
    // zero reading, rather than an error or a partly read number.
    QTest::newRow("empty text") << 0 << "" << 15.0f;
    QTest::newRow("not a number") << 2 << "abc" << 15.0f;
    // Must not be read as 12, which would give 12 x 31.7 + 15 = 395.4.
    QTest::newRow("number with trailing junk") << 2 << "12x" << 15.0f;
    QTest::newRow("negative") << 3 << "-5" << 15.0f;
    QTest::newRow("exponent is not a plain number") << 0 << "1e3" << 15.0f;
    QTest::newRow("comma is not a decimal point") << 2 << "12,5" << 15.0f;
    // Surrounding blanks are ignored: 10 x 31.7 + 15 = 332.
    QTest::newRow("blanks around") << 2 << " 10 " << 332.0f;
}

void TestFrmMain::barWidthsFromValueTexts()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(float, width);
    // The width is a float, so it is compared within a hundredth of a twip; on failure the message
    // shows the width actually returned.
    QVERIFY2(qAbs(barWidthTwips(row, text) - width) < 0.01f,
             qPrintable(QString::number(barWidthTwips(row, text))));
}

void TestFrmMain::anyValueChangeRewritesEveryBar()
{
    MainWindowFixture f;
    ControlModel &c = f.state.controls;
    // Values that are in place without a change event, as if written earlier.
    const char *values[] = {"230.0", "400", "50", "80", "50.0", "30.0"};
    for (int i = 0; i < 6; ++i) {
        ControlState s = c.state(C::Label2[i]);
        s.text = QLatin1String(values[i]);
        // define replaces the whole state of the control, so the text is changed in a copy of the
        // present state to keep its other properties.
        c.define(C::Label2[i], s);
    }

    // The only change event of this test. It touches the load value alone, yet the checks below
    // expect all six copies and bars to be brought up to date from the texts.
    c.setText(C::Label2[2], QStringLiteral("75"));

    // Frequency (index 4) and temperature (index 5) land in rows 5 and 4.
    const QList<ControlName> copies = {C::lblApcAc,   C::lblApcOutput, C::lblApcLoad,
                                       C::lblApcBatt, C::lblApcFreq,   C::lblApcTemp};
    // In the order of Label2's indexes. The load entry is 75, the value just set, and not the 50
    // defined before it.
    const QStringList expected = {QStringLiteral("230.0"), QStringLiteral("400"),
                                  QStringLiteral("75"),    QStringLiteral("80"),
                                  QStringLiteral("50.0"),  QStringLiteral("30.0")};
    // Checks the copy in the model and the label showing it, so a fault between the two is told
    // apart from a copy that was not made.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(c.text(copies[i]), expected[i]);
        QCOMPARE(f.find<QLabel>(copies[i])->text(), expected[i]);
    }
    // Worked from the texts above: input 230 x 14.4 + 15 = 3327, output 400 x 14.4 + 15 = 5775,
    // load 75 x 31.7 + 15 = 2392.5, battery 80 x 47.55 + 15 = 3819, temperature 30 x 63.4 + 15 =
    // 1917.
    const struct
    {
        const char *bar;
        float width;
    } bars[] = {{"shpInput", 3327}, {"shpOutput", 5775}, {"shpLoad", 2392.5f},
                {"shpBatt", 3819},  {"shpTemp", 1917},   {"shpFreq", 1917}};
    for (const auto &b : bars) {
        QWidget *bar = f.find(QLatin1String(b.bar));
        // The property holds the computed width before clipping, so the output bar still reports
        // 5775 here although its geometry is cut to the container.
        QVERIFY2(qAbs(bar->property("widthTwips").toFloat() - b.width) < 0.01f, b.bar);
        // Beyond full scale the container clips the bar.
        QVERIFY(bar->parentWidget()->rect().contains(bar->geometry()));
    }
    // 3327 / 15 = 221.8, rounded to 222 pixels.
    QCOMPARE(f.find(QStringLiteral("shpInput"))->width(), 222);
    // 5775 twips would be 385 pixels, so the bar has to stop at the width of its container.
    QCOMPARE(f.find(QStringLiteral("shpOutput"))->width(),
             f.find(QStringLiteral("Picture3(1)"))->width());
}

void TestFrmMain::controlsSitWhereTheTwipsSay_data()
{
    // Pixels relative to the client area, 15 twips to the pixel.
    QTest::addColumn<QString>("name");
    // Each rectangle is x, y, width, height in pixels. A container 319 pixels wide is 319 x 15 =
    // 4785 twips.
    QTest::addColumn<QRect>("rect");
    QTest::newRow("state frame") << "Frame2" << QRect(0, 4, 517, 44);
    QTest::newRow("bar view") << "picAPC" << QRect(1, 52, 515, 243);
    QTest::newRow("first bar container") << "Picture3(0)" << QRect(88, 71, 319, 20);
    QTest::newRow("last bar container") << "Picture3(5)" << QRect(88, 265, 319, 20);
    QTest::newRow("load value label") << "lblApcLoad" << QRect(426, 148, 51, 21);
    // Lies in the same area as picAPC; both end at y 295, as 52 + 243 and 55 + 240. The visibility
    // of picAPC decides which of the two views is seen.
    QTest::newRow("meter picture") << "Image2" << QRect(1, 55, 515, 240);
    QTest::newRow("input number box") << "Label2(0)" << QRect(111, 78, 43, 20);
    QTest::newRow("battery number box") << "Label2(3)" << QRect(457, 189, 43, 20);
    QTest::newRow("temperature number box") << "Label2(5)" << QRect(284, 190, 43, 20);
    QTest::newRow("information frame") << "Frame1(0)" << QRect(0, 299, 517, 79);
    QTest::newRow("warning strip") << "Picture1" << QRect(0, 384, 516, 22);
    QTest::newRow("status bar") << "Picture2" << QRect(0, 409, 516, 23);
}

void TestFrmMain::controlsSitWhereTheTwipsSay()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    MainWindowFixture f;
    // The window is not shown in this test, so the positions must already be final when the
    // constructor returns.
    QCOMPARE(f.inClient(name), rect);
}

void TestFrmMain::windowIsFixedWithoutMaximize()
{
    MainWindowFixture f;
    f.showAndWait();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Kestrel Monitor"));
    QCOMPARE(f.window->centralWidget()->size(), QSize(518, 434));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    // The status bar labels fit their texts and keep their left edges.
    f.state.controls.setText(C::Label15, QStringLiteral("2002-01-24 9:05:07"));
    QLabel *clock = f.find<QLabel>(C::Label15);
    // The label may grow to the right for a longer text, but its left edge stays at 396.
    QCOMPARE(clock->x(), 396);
    QVERIFY(clock->width() >= clock->sizeHint().width());
}

void TestFrmMain::menuCaptionsInBothLanguages_data()
{
    QTest::addColumn<int>("languageOffset");
    // Compared as literal text, so that at least one caption is checked independently of the
    // model.
    QTest::addColumn<QString>("webPage"); // a hidden entry, captioned all the same
    QTest::newRow("English") << 0 << "&Web Page";
    QTest::newRow("Chinese") << 1000 << "网上Orvel(&W)...";
}

void TestFrmMain::menuCaptionsInBothLanguages()
{
    QFETCH(int, languageOffset);
    QFETCH(QString, webPage);
    // Captioned in the other language first: the window must follow the change.
    MainWindowFixture f(int16_t(1000 - languageOffset));
    // For the English row the fixture starts with 1000 - 0 = 1000 and is switched to 0 here; the
    // Chinese row goes the other way. Applying the captions again writes them to the model, and
    // the existing window has to pick them up.
    module1().LanguageOffset = int16_t(languageOffset);
    ApplyMainCaptions(f.state);

    int entries = 0;
    // Finds the menus' own actions as well as their entries, at every depth. Separators have names
    // but no captions, so they are left out.
    for (QAction *a : f.window->findChildren<QAction *>()) {
        if (a->isSeparator())
            continue;
        // Asked first, so that an action without a control in the model fails with its name
        // instead of with a mismatch of texts.
        QVERIFY2(f.state.controls.contains(ControlName(a->objectName())),
                 qPrintable(a->objectName()));
        QCOMPARE(a->text(), f.state.controls.text(ControlName(a->objectName())));
        QVERIFY(a->shortcut().isEmpty());
        ++entries;
    }
    // Guards the loop above, which would also pass if it found no actions at all.
    QCOMPARE(entries, 21); // five menus and their sixteen entries
    QCOMPARE(f.find<QAction>(C::mnuInternet)->text(), webPage);
    // The menu and its action carry the same name; the type given to find selects the menu, whose
    // title must follow too.
    QCOMPARE(f.find<QMenu>(C::mnuSystem)->title(), f.state.controls.text(C::mnuSystem));
}

void TestFrmMain::menuTreeAndHiddenEntries()
{
    MainWindowFixture f;
    QStringList tree;
    // Builds one line per menu, the menu's name and a colon, then its entries in order, with a
    // minus before each separator. Comparing these lines checks order, grouping and names in one
    // step.
    for (QAction *top : f.window->menuBar()->actions()) {
        QStringList entries;
        // actions() also lists invisible entries, so mnuInternet and mnuEmail appear in the
        // expected tree although the user does not see them.
        for (QAction *a : top->menu()->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : QString()) + a->objectName();
        tree << top->objectName() + QLatin1Char(':') + entries.join(QLatin1Char(' '));
    }
    QCOMPARE(tree,
             QStringList({
                 QStringLiteral("mnuSystem:mnuSetup -mnuLine11 mnuOnOrOffBeep -mnuLine12 mnuExit"),
                 QStringLiteral("mnuTimer:mnuWeek mnuSpecial -lineSpeceil mnuTestTimer"),
                 QStringLiteral("mnuDateAnalyse:mnuLog mnuDateRecord -mnuLineA1 mnuShutRec"),
                 QStringLiteral(
                     "mnuControl:mnuTest10S mnuTestToLow mnuCancelTest -mnuLine21 mnuShutDown"),
                 QStringLiteral("mnuHelp:mnuInternet mnuEmail -LineAbout mnuAbout"),
             }));
    for (const char *name : {"mnuInternet", "mnuEmail"}) {
        QAction *a = f.find<QAction>(QLatin1String(name));
        // Hidden and disabled are separate properties in Qt, and both are required here.
        QVERIFY(!a->isVisible());
        QVERIFY(!a->isEnabled());
    }
    // Even if the logic showed them, they stay unusable.
    f.state.controls.setVisible(C::mnuEmail, true);
    QVERIFY(!f.find<QAction>(C::mnuEmail)->isEnabled());
    QVERIFY(f.find<QAction>(C::mnuAbout)->isEnabled());
}

void TestFrmMain::windowEntryOpensOneWindow()
{
    MainWindowFixture f;
    f.showAndWait();
    QAction *log = f.find<QAction>(C::mnuLog);
    log->trigger();
    // The second choice must bring back the window opened by the first, not create another.
    log->trigger();
    QList<frmLog *> logs = f.window->findChildren<frmLog *>();
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first()->isVisible());
    // The log has a parent and is still a top-level window: ownership ties its life to the main
    // window without embedding it.
    QVERIFY(logs.first()->isWindow());
    QCOMPARE(logs.first()->parentWidget(), f.window.get());
    // Asking for the window directly returns the instance that is already open.
    QCOMPARE(f.window->showOwnedWindow(C::mnuLog), logs.first());

    f.find<QAction>(C::mnuDateRecord)->trigger();
    QCOMPARE(f.window->findChildren<frmDateRc *>().size(), 1);

    // A closed window is unloaded; the next choice loads a fresh one.
    QPointer<frmLog> first = logs.first();
    first->close();
    // The QPointer turns null when the object is destroyed, which may happen only once the event
    // loop runs, hence the retry. The list in logs still holds the old address, so only first may
    // be used from here on.
    QTRY_VERIFY(first.isNull());
    log->trigger();
    QCOMPARE(f.window->findChildren<frmLog *>().size(), 1);

    // An entry that has no owned window behind it yields null.
    QCOMPARE(f.window->showOwnedWindow(C::mnuSetup), nullptr);
}

void TestFrmMain::loadCentresTheWindowAtItsRealSize()
{
    MainWindowFixture f;
    // Centred at load, before the window is shown and its fixed size applied.
    CenterForm(f.window.get());
    f.showAndWait();
    // Compared after showing, because only then is the size of the window's frame known.
    QCOMPARE(f.window->frameGeometry().topLeft(), f.centredTopLeft());
}

void TestFrmMain::centringWaitsForTheFirstShow()
{
    MainWindowFixture f;
    // Asked for while hidden, the centring happens as the window is shown, with the
    // window as it is then, not as it was at the request.
    f.window->centreWhenShown();
    // Moves the window away after the request. If the position had been worked out at the request,
    // this move would win and the window would appear at 3, 5.
    f.window->move(3, 5);
    f.showAndWait();
    QCOMPARE(f.window->frameGeometry().topLeft(), f.centredTopLeft());

    // On screen, it is centred at once, and a later show does not move it again.
    f.window->move(7, 9);
    // The window system may carry out moves later, so positions on screen are polled instead of
    // read once.
    QTRY_COMPARE(f.window->pos(), QPoint(7, 9));
    f.window->centreWhenShown();
    // Here the window is visible already, so the request takes effect without another show.
    QTRY_COMPARE(f.window->frameGeometry().topLeft(), f.centredTopLeft());
    f.window->hide();
    // The earlier requests must be used up by now; one still pending would centre the window again
    // on this show and lose 11, 13.
    f.window->move(11, 13);
    f.window->show();
    QTRY_COMPARE(f.window->pos(), QPoint(11, 13));
}

void TestFrmMain::modelAndWidgetNamesAgree()
{
    MainWindowFixture f;
    // The names are compared as two sets in both directions, so a control without a widget and a
    // widget without a control each fail on their own line.
    QSet<QString> model;
    for (const ControlName &name : f.state.controls.names())
        model.insert(name.toString());
    QSet<QString> bound;
    for (const ControlName &name : f.window->binder().boundNames())
        bound.insert(name.toString());
    // Every control of the model is shown by a widget or menu entry of that name...
    model.remove(C::frmMain.toString()); // the window's own caption
    model.remove(C::Text3.toString());   // the hidden receive mirror has no widget
    QCOMPARE(model - bound, QSet<QString>{});
    // ...and every bound widget shows a control of the model.
    QCOMPARE(bound - model, QSet<QString>{});
    // A bound name is not enough; an object of that name must really exist in the window. QObject
    // is used because the names cover widgets and menu actions alike.
    for (const QString &name : bound) {
        QObject *o = f.window->findChild<QObject *>(name);
        QVERIFY2(o, qPrintable(name));
    }
}

void TestFrmMain::commandEntriesEmitTheirNames_data()
{
    // These entries only report the choice through commandChosen, unlike those that open a window.
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"mnuTest10S", "mnuTestToLow", "mnuCancelTest", "mnuOnOrOffBeep", "mnuShutDown"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFrmMain::commandEntriesEmitTheirNames()
{
    QFETCH(QString, name);
    MainWindowFixture f;
    QStringList chosen;
    // The names are stored as strings so the whole sequence can be compared, including how often
    // the signal came.
    QObject::connect(f.window.get(), &frmMain::commandChosen,
                     [&chosen](const ControlName &menu) { chosen << menu.toString(); });
    f.find<QAction>(name)->trigger();
    f.find<QAction>(name)->trigger();
    // Two triggers must give exactly two signals, each with the entry's own name, which also rules
    // out an entry that reports only its first use.
    QCOMPARE(chosen, QStringList(2, name));
}

void TestFrmMain::exitAndCloseBoxQueryUnloadOnce()
{
    MainWindowFixture f;
    f.showAndWait();
    // Connected after the window is shown and before the entry is triggered, so it counts only
    // what the exit causes.
    QSignalSpy unload(f.window.get(), &frmMain::queryUnload);
    f.find<QAction>(C::mnuExit)->trigger();
    // Leaving through the menu closes the window, and the two steps together must ask only once.
    QCOMPARE(unload.size(), 1);
    QVERIFY(!f.window->isVisible());

    // The first window is closed by now, so the close box path needs a window of its own.
    MainWindowFixture g;
    g.showAndWait();
    QSignalSpy unloadBox(g.window.get(), &frmMain::queryUnload);
    QVERIFY(g.window->close());
    QCOMPARE(unloadBox.size(), 1);
}

void TestFrmMain::activationIsForwarded()
{
    MainWindowFixture f;
    // The spy is connected before the window is shown because showing may activate it already; a
    // later connection could miss that signal.
    QSignalSpy activated(f.window.get(), &frmMain::activated);
    f.showAndWait();
    f.window->activateWindow();
    // Activation is reported by the window system through events, so it is waited for.
    QTRY_VERIFY(!activated.isEmpty());
}

void TestFrmMain::doubleClickSwitchesOnlyOnBackgrounds_data()
{
    QTest::addColumn<bool>("barsShown");
    QTest::addColumn<QString>("target");
    // QPoint() equals 0, 0, so the top left corner itself cannot be asked for in this table.
    QTest::addColumn<QPoint>("at"); // within target; null for its centre
    QTest::addColumn<bool>("barsAfter");
    // The background switches from bars to meters. The three rows after it hit controls lying on
    // the bar view, where the double click must leave the view as it was.
    QTest::newRow("bar view background") << true << "picAPC" << QPoint(5, 5) << false;
    QTest::newRow("bar value label") << true << "lblApcAc" << QPoint() << true;
    QTest::newRow("bar container") << true << "Picture3(2)" << QPoint(300, 10) << true;
    QTest::newRow("bar scale number") << true << "lblMark(3)" << QPoint() << true;
    QTest::newRow("meter picture") << false << "Image2" << QPoint(2, 2) << true;
    // A point inside the meter face has to switch just as the picture's corner does.
    QTest::newRow("meter face near a needle") << false << "Image2" << QPoint(60, 90) << true;
    QTest::newRow("meter number box") << false << "Label2(1)" << QPoint() << false;
    QTest::newRow("meter scale number") << false << "Label10(0)" << QPoint() << false;
}

void TestFrmMain::doubleClickSwitchesOnlyOnBackgrounds()
{
    QFETCH(bool, barsShown);
    QFETCH(QString, target);
    QFETCH(QPoint, at);
    QFETCH(bool, barsAfter);
    MainWindowFixture f;
    f.state.controls.setVisible(C::picAPC, barsShown);
    f.showAndWait();
    QWidget *w = f.find(target);
    // Makes sure the row starts from the view it names, so the target is one the user could really
    // click.
    QVERIFY(w->isVisible());

    QTest::mouseDClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);

    // Both the model and the widget are checked: the click must go through the model and come back
    // to the screen.
    QCOMPARE(f.state.controls.visible(C::picAPC), barsAfter);
    QCOMPARE(f.find(QStringLiteral("picAPC"))->isVisible(), barsAfter);
}

void TestFrmMain::statusBarTextsKeepClearOfEachOther_data()
{
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<QString>("statusLine");  // Label13
    QTest::addColumn<TextId>("portLineText"); // Label14's text
    // 3750 / 15 = 250 pixels. The clock starts at 396, so a text at its design place has 146
    // pixels, less the gap.
    QTest::addColumn<bool>("atItsDesign");    // Label14 stays at x 3750 twips
    QTest::newRow("installed on COM1") << 0 << QString() << TextId::UpsInstalledOnCom << true;
    // Expected to leave x 250, since it must still end clear of the clock. The Chinese text of the
    // same id stays in place.
    QTest::newRow("no usable port") << 0 << QString() << TextId::ComPortInvalid << false;
    QTest::newRow("no usable port, status line up")
        << 0 << QStringLiteral("System Will shutdown after117Seconds") << TextId::ComPortInvalid
        << false;
    QTest::newRow("configured port invalid") << 0 << QString() << TextId::PortInvalid << true;
    QTest::newRow("no usable port, chinese") << 1000 << QString() << TextId::ComPortInvalid << true;
}

void TestFrmMain::statusBarTextsKeepClearOfEachOther()
{
    QFETCH(int, languageOffset);
    QFETCH(QString, statusLine);
    QFETCH(TextId, portLineText);
    QFETCH(bool, atItsDesign);
    MainWindowFixture f{int16_t(languageOffset)};
    f.showAndWait();
    QString port = LoadText(portLineText);
    // This text ends before the port number, which is added here.
    if (portLineText == TextId::UpsInstalledOnCom)
        port += QStringLiteral("1");
    f.state.controls.setText(C::Label13, statusLine);
    f.state.controls.setText(C::Label14, port);
    f.state.controls.setText(C::Label15, QStringLiteral("2026-12-18 23:59:59"));

    // The geometries are read only after all three texts are set, because a change to one label
    // may move another.
    const QRect status = f.find<QLabel>(C::Label13)->geometry();
    const QRect portLine = f.find<QLabel>(C::Label14)->geometry();
    const QRect clock = f.find<QLabel>(C::Label15)->geometry();
    QCOMPARE(clock.x(), 396);
    // Says whether the port line moved at all; the next checks say whether the place it took is
    // clear of its neighbours.
    QCOMPARE(portLine.x() == 250, atItsDesign);
    QVERIFY2(portLine.right() + StatusLineSpacing::kGap < clock.left(),
             qPrintable(QStringLiteral("port line ends at %1, clock starts at %2")
                            .arg(portLine.right())
                            .arg(clock.left())));
    // An empty status line has nothing to collide with, so the left gap counts only when there is
    // a text.
    if (!statusLine.isEmpty())
        QVERIFY(status.right() + StatusLineSpacing::kGap < portLine.left());
    // Back to a short text: the port line returns to its place.
    f.state.controls.setText(C::Label14, LoadText(TextId::UpsInstalledOnCom) + QStringLiteral("2"));
    // The place is worked out from the design each time, not from where the last text left the
    // label. In the row with a status line, that text is still up here.
    QCOMPARE(f.find<QLabel>(C::Label14)->x(), 250);
}

void TestFrmMain::chineseTextsRenderInTheWindowFonts()
{
    MainWindowFixture f(1000);
    // QFontInfo tells which font was really matched, while QFont only repeats the request. A
    // system without this font therefore fails here and not later on some single glyph.
    QCOMPARE(QFontInfo(f.window->font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    // Collects the names actually examined, so the list at the end can prove that texts skipped as
    // empty did not make the test pass.
    QStringList checked;
    for (QLabel *l : f.window->findChildren<QLabel *>()) {
        if (l->text().isEmpty() || l->text().trimmed().isEmpty())
            continue;
        // An empty result means that every character has a glyph in the font.
        const QString missing = firstMissingGlyph(l->text(), l->font());
        QVERIFY2(missing.isEmpty(), qPrintable(l->objectName() + QStringLiteral(": ") + missing));
        checked << l->objectName();
    }
    for (QAction *a : f.window->findChildren<QAction *>()) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        QString caption = a->text();
        // The ampersand marks the mnemonic and is not drawn as part of the caption.
        caption.remove(u'&');
        // Menu titles are drawn in the menu bar's font and entries in the font of their menu. This
        // relies on each entry being a child of its QMenu; with another parent the cast would give
        // null.
        const QFont font =
            a->menu() ? f.window->menuBar()->font() : qobject_cast<QMenu *>(a->parent())->font();
        const QString missing = firstMissingGlyph(caption, font);
        QVERIFY2(missing.isEmpty(), qPrintable(a->objectName() + QStringLiteral(": ") + missing));
        checked << a->objectName();
    }
    // The sample covers captions, units and the unit sign of the temperature row.
    for (const char *name : {"Label5", "lblConnect", "lblApcCap(4)", "Label18(4)", "Label17",
                             "Label9(1)", "mnuSystem", "mnuShutDown"})
        QVERIFY2(checked.contains(QLatin1String(name)), name);
}

void TestFrmMain::outsideTextsShowAsPlainText_data()
{
    QTest::addColumn<QString>("name");
    // One label for each route by which such texts arrive; the loop in the test checks the format
    // of every label besides.
    QTest::newRow("information reply field") << "Label7(0)";
    QTest::newRow("meter value box") << "Label2(0)";
    QTest::newRow("bar value copy") << "lblApcAc";
    QTest::newRow("alert line") << "lblAlert(1)";
}

// Texts from the UPS line and from files show as typed: markup would turn bold, or load a
// local file through an image tag.
void TestFrmMain::outsideTextsShowAsPlainText()
{
    QFETCH(QString, name);
    MainWindowFixture f;
    for (QLabel *l : f.window->findChildren<QLabel *>())
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));

    // QLabel's default format guesses, and would take this string for rich text.
    const QString markup = QStringLiteral("<b>KS</b>");
    f.state.controls.setText(ControlName(name), markup);
    auto *label = f.find<QLabel>(name);
    QVERIFY(label);
    // text() returns the source string even for rich text, so this check alone would not notice
    // rendered markup; the format and the width below do.
    QCOMPARE(label->text(), markup);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Laid out as the nine characters, not as a bold "KS".
    QVERIFY(label->sizeHint().width() >= QFontMetrics(label->font()).horizontalAdvance(markup));
}

// One step of a control's life: which property the model changes, and to what.
struct ControlStep
{
    // Selects which of the fields below counts for the step; the others keep their defaults and
    // are ignored.
    enum Property
    {
        Text,
        Colour,
        ToolTip,
        Visible
    } property;
    // Serves both as the new text and as the new tooltip.
    QString text;
    ColourValue colour = 0;
    bool visible = true;
};
using ControlSteps = QList<ControlStep>;
Q_DECLARE_METATYPE(ControlSteps)

void TestFrmMain::widgetsFollowEveryChangeOfTheirControl_data()
{
    using S = ControlStep;
    QTest::addColumn<QString>("name");
    QTest::addColumn<ControlSteps>("steps");
    // The second text must not lose the blue set before it, and the last two steps change the
    // colour twice without a text in between.
    QTest::newRow("indicator: text, colour, text again")
        << "lblConnect"
        << ControlSteps{{S::Text, QStringLiteral("Conn")},
                        {S::Colour, {}, ColourBlue},
                        {S::Text, QStringLiteral("No Conn")},
                        {S::Colour, {}, ColourRed},
                        {S::Colour, {}, ColourBlue}};
    // A text set while the label is hidden must be there when it is shown again.
    QTest::newRow("alert line: hidden, shown, hidden, a new text while hidden")
        << "lblAlert(2)"
        << ControlSteps{{S::Visible, {}, 0, false},
                        {S::Visible, {}, 0, true},
                        {S::Visible, {}, 0, false},
                        {S::Text, QStringLiteral("Warning!")},
                        {S::Visible, {}, 0, true}};
    // The empty string takes the tooltip away, and the ticks before and after must not disturb it.
    QTest::newRow("clock: a tooltip, a tick, the tooltip gone")
        << "Label15"
        << ControlSteps{{S::ToolTip, QStringLiteral("local time")},
                        {S::Text, QStringLiteral("2026-12-18 23:59:59")},
                        {S::ToolTip, QString()},
                        {S::Text, QStringLiteral("2026-12-19")}};
    // A group box instead of a label, so the text is compared with its title.
    QTest::newRow("information frame title")
        << "Frame1(0)"
        << ControlSteps{{S::Text, QStringLiteral("UPS")},
                        {S::Visible, {}, 0, false},
                        {S::Text, QStringLiteral("不间断电源")},
                        {S::Visible, {}, 0, true}};
}

// A widget is given only what changed; after each change it must still show all of its
// control: a change tracked against the wrong earlier state would leave one behind.
void TestFrmMain::widgetsFollowEveryChangeOfTheirControl()
{
    QFETCH(QString, name);
    QFETCH(ControlSteps, steps);
    MainWindowFixture f;
    f.showAndWait();
    const ControlName control(name);
    QWidget *w = f.find(name);
    QVERIFY(w);
    ControlModel &c = f.state.controls;
    for (const ControlStep &step : steps) {
        switch (step.property) {
        case ControlStep::Text:
            c.setText(control, step.text);
            break;
        case ControlStep::Colour:
            c.setColour(control, step.colour);
            break;
        case ControlStep::ToolTip:
            c.setToolTip(control, step.text);
            break;
        case ControlStep::Visible:
            c.setVisible(control, step.visible);
            break;
        }
        // Read from the model after each step, so the expectation includes everything earlier
        // steps left behind, not just the property changed now.
        const ControlState s = c.state(control);
        if (auto *l = qobject_cast<QLabel *>(w))
            QCOMPARE(l->text(), s.text);
        else
            QCOMPARE(qobject_cast<QGroupBox *>(w)->title(), s.text);
        // A control without a colour of its own keeps the palette it has, so there is nothing to
        // compare.
        if (s.hasColour) {
            const QColor ink = w->palette().color(QPalette::WindowText);
            // The colour value has red in the lowest byte, then green, then blue: pure blue, 0, 0,
            // 255, becomes 255 x 65536 = 16711680.
            QCOMPARE(ColourValue(ink.red() | ink.green() << 8 | ink.blue() << 16), s.colour);
        }
        QCOMPARE(w->toolTip(), s.toolTip);
        // Asks about the widget's own flag relative to its parent, so a hidden parent would not be
        // mistaken for a hidden control.
        QCOMPARE(w->isVisibleTo(w->parentWidget()), s.visible);
    }
}

// The kinds of change made between the first paint and the comparison. NeedlesTurn and
// BarValuesChange do the same writes and differ in which view is up.
enum class Repaint
{
    NeedlesTurn,
    NeedlesRest,
    BarValuesChange,
    ClockTicks,
    IndicatorTurnsRed
};
Q_DECLARE_METATYPE(Repaint)

void TestFrmMain::partialRepaintsShowWhatAFullPaintShows_data()
{
    QTest::addColumn<bool>("barsShown");
    // The clock row exists for both views, since the two differ in what is painted above it.
    QTest::addColumn<Repaint>("change");
    QTest::newRow("meters: needles turn") << false << Repaint::NeedlesTurn;
    QTest::newRow("meters: needles back to rest") << false << Repaint::NeedlesRest;
    QTest::newRow("bars: the values change") << true << Repaint::BarValuesChange;
    QTest::newRow("bars: the clock ticks") << true << Repaint::ClockTicks;
    QTest::newRow("meters: the clock ticks") << false << Repaint::ClockTicks;
    QTest::newRow("bars: the link indicator turns red") << true << Repaint::IndicatorTurnsRed;
}

// Only what changed is repainted: the needle's own meter, the clock without the panel under
// it. What is on screen afterwards must be what painting the whole window again gives.
void TestFrmMain::partialRepaintsShowWhatAFullPaintShows()
{
    QFETCH(bool, barsShown);
    QFETCH(Repaint, change);
    MainWindowFixture f;
    ControlModel &c = f.state.controls;
    c.setVisible(C::picAPC, barsShown);
    // Indexed like Label2 and the needles: 231 for the input up to 32 for the temperature.
    const int16_t start[] = {231, 220, 45, 80, 50, 32};
    for (int i = 0; i < 6; ++i) {
        f.state.needles.SetNeedle(i, start[i]);
        c.setText(C::Label2[i], QString::number(start[i]));
    }
    c.setText(C::Label15, QStringLiteral("2026-12-18 23:59:58"));
    f.showAndWait();
    // Lets the first full paint finish. Otherwise the change below could merge into it, and no
    // partial repaint would be tested.
    QCoreApplication::processEvents();

    // Each value differs from its start value, so all six needles and all six bars have something
    // to repaint.
    const int16_t turned[] = {240, 208, 110, 20, 61, 70};
    switch (change) {
    // Both the needles and the texts are written in either view, as one reading feeds both; only
    // the visible view can show a fault.
    case Repaint::NeedlesTurn:
    case Repaint::BarValuesChange:
        for (int i = 0; i < 6; ++i) {
            f.state.needles.SetNeedle(i, turned[i]);
            c.setText(C::Label2[i], QString::number(turned[i]));
        }
        break;
    // Takes every needle back to its resting value and leaves the number boxes alone.
    case Repaint::NeedlesRest:
        for (int i = 0; i < 6; ++i)
            f.state.needles.SetNeedle(i, Needles::restingValue(i));
        break;
    case Repaint::ClockTicks:
        c.setText(C::Label15, QStringLiteral("2026-12-18 23:59:59"));
        break;
    // Text and colour change one after the other, so two updates of the same label meet before the
    // next paint.
    case Repaint::IndicatorTurnsRed:
        c.setText(C::lblConnect, QStringLiteral("No Conn"));
        c.setColour(C::lblConnect, ColourRed);
        break;
    }
    // Runs the pending partial repaints before the screen is read.
    QCoreApplication::processEvents();

    // Reads the pixels as they stand on the screen, the result of the partial repaints.
    const QImage onScreen = f.window->screen()
                                ->grabWindow(f.window->winId())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    // Has the window paint itself afresh into an image. Both images are brought to one format so
    // that only the pixels can differ.
    const QImage full = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), full.size());
    // The match is exact: a single stale pixel of an old needle or digit fails the row.
    QVERIFY(onScreen == full);
}

// Creates the application object and runs the test class. The class is declared in a source file,
// so the moc output has to be included after it.
QTEST_MAIN(TestFrmMain)
#include "test_frmmain.moc"
