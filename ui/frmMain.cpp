/*
 * Builds the fixed-size main window in code and turns menu choices, activation and close requests
 * into signals or owned windows. The constructor lays out menus and panels and hands their widgets
 * to one ControlBinder made from the main state's controls. A menu entry can emit commandChosen or
 * open a window whose factory is registered under the entry's name. Registration finds the action
 * by object name, so the menus have to be built first. A close request ends in closeEvent(), where
 * it is ignored while refused and can otherwise be cancelled by a handler of queryUnload.
 */
#include "ui/frmMain.h"

#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/BarView.h"
#include "ui/CenterForm.h"
#include "ui/ControlBinder.h"
#include "ui/MainFont.h"
#include "ui/MeterView.h"
#include "ui/StatusLineSpacing.h"
#include "ui/Twips.h"
#include "ui/frmDateRc.h"
#include "ui/frmLog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace {

// Size of the client area in twips, without the menu bar; the outer size follows from it through
// the layout.
constexpr int kClientWidth = 7770;
constexpr int kClientHeight = 6510;

namespace C = MainControl;

// Exactly one of the two pointers is set; buildMenus() tells an action from a separator by testing
// name.
struct MenuEntry
{
    const ControlName *name; // nullptr for a separator
    const char *separator;
};

// Keeps the address of its argument, so it must be given a name that outlives the list, as the
// MainControl names do.
MenuEntry entry(const ControlName &name)
{
    return {&name, nullptr};
}

MenuEntry separator(const char *name)
{
    return {nullptr, name};
}

struct TopMenu
{
    const ControlName &name;
    QList<MenuEntry> entries;
};

// Order here is order on screen. The object names that buildMenus() derives from this list are
// what findChild() looks for later, so a command missing here would have no action to connect to.
QList<TopMenu> menuDesign()
{
    return {
        {C::mnuSystem,
         {entry(C::mnuSetup), separator("mnuLine11"), entry(C::mnuOnOrOffBeep),
          separator("mnuLine12"), entry(C::mnuExit)}},
        {C::mnuTimer,
         {entry(C::mnuWeek), entry(C::mnuSpecial), separator("lineSpeceil"),
          entry(C::mnuTestTimer)}},
        {C::mnuDateAnalyse,
         {entry(C::mnuLog), entry(C::mnuDateRecord), separator("mnuLineA1"), entry(C::mnuShutRec)}},
        {C::mnuControl,
         {entry(C::mnuTest10S), entry(C::mnuTestToLow), entry(C::mnuCancelTest),
          separator("mnuLine21"), entry(C::mnuShutDown)}},
        {C::mnuHelp,
         {entry(C::mnuInternet), entry(C::mnuEmail), separator("LineAbout"), entry(C::mnuAbout)}},
    };
}

// Entries that act on the UPS or the computer rather than open a window.
const ControlName *const kCommands[] = {&C::mnuTest10S, &C::mnuTestToLow, &C::mnuCancelTest,
                                        &C::mnuOnOrOffBeep, &C::mnuShutDown};
// Matched against object names rather than ControlNames, which lets a separator be listed beside
// the actions.
const char *const kNeverAvailable[] = {"mnuInternet", "mnuEmail", "LineAbout"};

// The shape argument carries a QFrame shape and shadow combined, as setFrameStyle() takes them.
// The parent owns the frame, so a caller may ignore the returned pointer.
QFrame *panel(QWidget *parent, const char *name, const QRect &rect, int shape)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameStyle(shape);
    f->setGeometry(rect);
    return f;
}

} // namespace

frmMain::frmMain(MainState &state, QWidget *parent)
    : QMainWindow(parent), m_state(state), m_binder(new ControlBinder(state.controls, this))
{
    setObjectName(C::frmMain.toString());
    setWindowTitle(state.controls.text(C::frmMain));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(mainFont());

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("frmMainClient"));
    client->setFixedSize(tw(kClientWidth), tw(kClientHeight));
    setCentralWidget(client);

    buildMenus();
    buildStateFrame(client);
    // The bar view lies over the meter view; created last, it is drawn on top.
    m_meters = new MeterView(*m_binder, state.needles, client);
    m_bars = new BarView(*m_binder, client);
    buildInformationFrame(client);
    buildWarningAndStatus(client);

    // Only the factories are stored here; neither window exists until its entry is chosen.
    registerOwnedWindow(C::mnuLog, [](QWidget *owner) { return new frmLog(owner); });
    registerOwnedWindow(C::mnuDateRecord, [](QWidget *owner) { return new frmDateRc(owner); });

    // Holds the window at the layout's size hint. The client has a fixed size, so the outer size
    // changes only when something around it does, such as the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmMain::~frmMain() = default;

void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setFont(smallFont());
    for (const TopMenu &top : menuDesign()) {
        QMenu *menu = bar->addMenu(QString());
        menu->setFont(smallFont());
        // An entry the shutdown refuses says why in its tooltip.
        menu->setToolTipsVisible(true);
        for (const MenuEntry &e : top.entries) {
            QAction *a = nullptr;
            if (e.name) {
                a = menu->addAction(QString());
                a->setObjectName(e.name->toString());
            } else {
                a = menu->addSeparator();
                a->setObjectName(QLatin1String(e.separator));
            }
            for (const char *never : kNeverAvailable) {
                if (a->objectName() == QLatin1String(never)) {
                    ControlBinder::markDesignDisabled(a);
                    a->setVisible(false);
                }
            }
            // A separator has no ControlName and therefore nothing to bind.
            if (e.name)
                m_binder->bind(a, *e.name);
        }
        m_binder->bind(menu, top.name);
    }

    for (const ControlName *name : kCommands) {
        // The lambda copies the pointer, so each action sends its own name. The search descends
        // from the window through the menus to the actions named above.
        connect(findChild<QAction *>(name->toString()), &QAction::triggered, this,
                [this, name] { emit commandChosen(*name); });
    }
    // Exit goes through close() and so through closeEvent(): a refusal or a cancelled question
    // holds for it as for the title bar's button.
    connect(findChild<QAction *>(C::mnuExit.toString()), &QAction::triggered, this,
            &QWidget::close);
}

void frmMain::buildStateFrame(QWidget *client)
{
    QFrame *frame = panel(client, "Frame2", twRect(0, 60, 7755, 660), QFrame::Box | QFrame::Sunken);

    // Pairs of caption and indicator, in pixels within the frame: the cells are
    // as wide as the longest texts of either language need ("BattConn" / "On Line",
    // "No Conn"); a separator stands at each cell's right edge.
    struct Pair
    {
        const ControlName &caption;
        const ControlName &indicator;
        int left;
        int captionWidth;
        int right;
    };
    // Each cell begins 2 pixels after the previous one ends, the width of the separator: the first
    // ends at 96 and the second begins at 98.
    const Pair pairs[] = {
        {C::Label3, C::lblAc, 0, 30, 96},         {C::Label4, C::lblBatt, 98, 30, 194},
        {C::Label5, C::lblBattIn, 196, 53, 316},  {C::Label6, C::lblUps, 318, 27, 411},
        {C::Label8, C::lblConnect, 413, 32, 517},
    };
    const QFont captions = smallFont();
    const QFont indicators = mainFont();
    for (int i = 0; i < 5; ++i) {
        const Pair &p = pairs[i];
        QLabel *c =
            m_binder->label(frame, p.caption, QRect(p.left + 4, 10, p.captionWidth, 24), captions);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The indicator starts 2 pixels after its caption and stops 1 pixel short of the cell's
        // edge. For lblBattIn, x is 196 + 4 + 53 + 2 = 255 and the width 316 - 255 - 1 = 60.
        const int x = p.left + 4 + p.captionWidth + 2;
        m_binder->label(frame, p.indicator, QRect(x, 10, p.right - x - 1, 24), indicators);
        if (i < 4) {
            QFrame *sep =
                panel(frame, "", QRect(p.right, 6, 2, 32), QFrame::VLine | QFrame::Sunken);
            sep->setObjectName(arrayName("Frame4", i));
        }
    }
}

void frmMain::buildInformationFrame(QWidget *client)
{
    auto *frame = new QGroupBox(client);
    frame->setGeometry(twRect(0, 4485, 7755, 1185));
    frame->setFont(smallFont());
    m_binder->bind(frame, C::Frame1[0]);

    panel(frame, "Frame3", QRect(6, 48, 505, 2), QFrame::HLine | QFrame::Sunken);

    const QFont font = smallFont();
    // Three columns of 170 pixels in two rows, above and below the line at 48. Index 4 falls in
    // the middle of the lower row: x is 8 + 170 = 178, y is 54, and its value starts at 258.
    for (int i = 0; i < 6; ++i) {
        const int x = 8 + (i % 3) * 170;
        const int y = i < 3 ? 24 : 54;
        m_binder->label(frame, C::Label1[i], QRect(x, y, 78, 18), font);
        m_binder->label(frame, C::Label7[i], QRect(x + 80, y, 86, 18), font);
    }
}

void frmMain::buildWarningAndStatus(QWidget *client)
{
    QFrame *strip =
        panel(client, "Picture1", twRect(0, 5760, 7740, 330), QFrame::Panel | QFrame::Sunken);
    const QFont warning = fontOfSize(8);
    // The alert labels are used from index 1. Their tops are at 1 and 11 pixels.
    for (int line = 1; line <= 2; ++line) {
        QLabel *l = m_binder->label(strip, C::lblAlert[line],
                                    QRect(4, 1 + (line - 1) * 10, 510, 11), warning);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    QFrame *status =
        panel(client, "Picture2", twRect(0, 6135, 7740, 345), QFrame::Panel | QFrame::Sunken);
    const QFont font = smallFont();
    QLabel *statusLine = m_binder->autoSizeLabel(status, C::Label13, QPoint(tw(60), 4), font);
    QLabel *portLine = m_binder->autoSizeLabel(status, C::Label14, QPoint(tw(3750), 4), font);
    QLabel *clock = m_binder->autoSizeLabel(status, C::Label15, QPoint(tw(5940), 4), font);
    // The clock changes every second. Filled with the window's own background, it repaints
    // alone; otherwise each tick repaints the panel, its frame and the window beneath it.
    clock->setAutoFillBackground(true);
    new StatusLineSpacing(statusLine, portLine, clock);
}

// Registering an entry again replaces its factory but does not connect the action a second time,
// which would run showOwnedWindow() twice for one choice. The new factory counts from the next
// creation; a window that already exists stays.
void frmMain::registerOwnedWindow(const ControlName &menu, WindowFactory factory)
{
    const QString menuName = menu.toString();
    const bool known = m_factories.contains(menuName);
    m_factories.insert(menuName, std::move(factory));
    if (known)
        return;
    // The name is captured as a copy, because the reference parameter may be gone when the action
    // is triggered.
    if (QAction *entry = findChild<QAction *>(menuName))
        connect(entry, &QAction::triggered, this, [this, menu] { showOwnedWindow(menu); });
}

QWidget *frmMain::showOwnedWindow(const ControlName &menu)
{
    const QString menuName = menu.toString();
    // The QPointer turns null by itself once a closed window has been deleted, which is how the
    // next choice knows to create a new one.
    QPointer<QWidget> &window = m_owned[menuName];
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
        return window;
    }
    if (!window) {
        // An entry that was not registered yields an empty function, reported to the caller as
        // nullptr.
        const WindowFactory factory = m_factories.value(menuName);
        if (!factory)
            return nullptr;
        window = factory(this);
        if (!window)
            return nullptr;
        // A factory may ignore the owner it is given; the window is then adopted here, so that it
        // belongs to the main window and is destroyed with it.
        if (window->parentWidget() != this)
            window->setParent(this, window->windowFlags() | Qt::Window);
        // A plain widget with this parent would be drawn inside the main window; the flag makes it
        // a window of its own.
        if (!window->isWindow())
            window->setWindowFlag(Qt::Window);
        // Closed windows are unloaded; the next choice creates and loads a new one.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void frmMain::closeOwnedWindow(const ControlName &menu)
{
    // value() adds no entry for an unknown menu, and a window already deleted reads as null, so
    // both cases do nothing.
    if (QWidget *window = m_owned.value(menu.toString()))
        window->close();
}

void frmMain::centreWhenShown()
{
    m_centrePending = !isVisible();
    if (!m_centrePending)
        CenterForm(this);
}

// show() arrives here too. The position is set before the base class puts the window on screen,
// and the flag is cleared so that later showings leave the window where the user moved it.
void frmMain::setVisible(bool visible)
{
    if (visible && m_centrePending && !isVisible()) {
        m_centrePending = false;
        CenterForm(this);
    }
    QMainWindow::setVisible(visible);
}

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    return QMainWindow::event(event);
}

// While refused, the request is dropped before queryUnload is emitted, so no handler starts to
// unload.
void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_closeRefused) {
        event->ignore();
        return;
    }
    // A handler may show a question, during which another close comes and is cancelled: the
    // answer of this one is set once its handler returns.
    m_closeCancelled = false;
    // Relies on handlers running within the emit: cancelClose() has to be called before it
    // returns. The exchange reads the answer and clears it for the next close.
    emit queryUnload();
    event->setAccepted(!std::exchange(m_closeCancelled, false));
}
