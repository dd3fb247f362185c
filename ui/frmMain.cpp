#include "ui/frmMain.h"

#include "mainmodel/MainState.h"
#include "ui/BarView.h"
#include "ui/ControlBinder.h"
#include "ui/MainFont.h"
#include "ui/MeterView.h"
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

constexpr int kClientWidth = 7770;
constexpr int kClientHeight = 6510;

const QColor kRed(255, 0, 0);

struct TopMenu
{
    const char *name;
    // An entry starting with '-' is a separator named after the rest.
    std::initializer_list<const char *> entries;
};

const TopMenu kMenus[] = {
    {"mnuSystem", {"mnuSetup", "-mnuLine11", "mnuOnOrOffBeep", "-mnuLine12", "mnuExit"}},
    {"mnuTimer", {"mnuWeek", "mnuSpecial", "-lineSpeceil", "mnuTestTimer"}},
    {"mnuDateAnalyse", {"mnuLog", "mnuDateRecord", "-mnuLineA1", "mnuShutRec"}},
    {"mnuControl", {"mnuTest10S", "mnuTestToLow", "mnuCancelTest", "-mnuLine21", "mnuShutDown"}},
    {"mnuHelp", {"mnuInternet", "mnuEmail", "-LineAbout", "mnuAbout"}},
};

const char *const kCommands[] = {"mnuTest10S", "mnuTestToLow", "mnuCancelTest", "mnuOnOrOffBeep",
                                 "mnuShutDown"};
const char *const kNeverAvailable[] = {"mnuInternet", "mnuEmail", "LineAbout"};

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
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kestrel Monitor"));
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

    registerOwnedWindow(QStringLiteral("mnuLog"), [](QWidget *owner) { return new frmLog(owner); });
    registerOwnedWindow(QStringLiteral("mnuDateRecord"),
                        [](QWidget *owner) { return new frmDateRc(owner); });

    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmMain::~frmMain() = default;

void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setFont(smallFont());
    for (const TopMenu &top : kMenus) {
        QMenu *menu = bar->addMenu(QString());
        menu->setObjectName(QLatin1String(top.name));
        menu->setFont(smallFont());
        for (const char *entry : top.entries) {
            QAction *a = nullptr;
            if (entry[0] == '-') {
                a = menu->addSeparator();
                a->setObjectName(QLatin1String(entry + 1));
            } else {
                a = menu->addAction(QString());
                a->setObjectName(QLatin1String(entry));
            }
            for (const char *never : kNeverAvailable) {
                if (a->objectName() == QLatin1String(never)) {
                    ControlBinder::markDesignDisabled(a);
                    a->setVisible(false);
                }
            }
            if (!a->isSeparator())
                m_binder->bind(a);
        }
        m_binder->bind(menu);
    }

    for (const char *name : kCommands) {
        const QString menuName = QLatin1String(name);
        connect(findChild<QAction *>(menuName), &QAction::triggered, this,
                [this, menuName] { emit commandChosen(menuName); });
    }
    connect(findChild<QAction *>(QStringLiteral("mnuExit")), &QAction::triggered, this,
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
        const char *caption;
        const char *indicator;
        int left;
        int captionWidth;
        int right;
    };
    const Pair pairs[] = {
        {"Label3", "lblAc", 0, 30, 96},         {"Label4", "lblBatt", 98, 30, 194},
        {"Label5", "lblBattIn", 196, 53, 316},  {"Label6", "lblUps", 318, 27, 411},
        {"Label8", "lblConnect", 413, 32, 517},
    };
    const QFont captions = smallFont();
    const QFont indicators = mainFont();
    for (int i = 0; i < 5; ++i) {
        const Pair &p = pairs[i];
        QLabel *c = m_binder->label(frame, QLatin1String(p.caption), QString(),
                                    QRect(p.left + 4, 10, p.captionWidth, 24), captions);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int x = p.left + 4 + p.captionWidth + 2;
        m_binder->label(frame, QLatin1String(p.indicator), QString(),
                        QRect(x, 10, p.right - x - 1, 24), indicators, QColor(0, 0, 255));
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
    frame->setObjectName(QStringLiteral("Frame1(0)"));
    frame->setGeometry(twRect(0, 4485, 7755, 1185));
    frame->setFont(smallFont());
    m_binder->bind(frame);

    panel(frame, "Frame3", QRect(6, 48, 505, 2), QFrame::HLine | QFrame::Sunken);

    const QFont font = smallFont();
    for (int i = 0; i < 6; ++i) {
        const int x = 8 + (i % 3) * 170;
        const int y = i < 3 ? 24 : 54;
        m_binder->label(frame, arrayName("Label1", i), QString(), QRect(x, y, 78, 18), font);
        m_binder->label(frame, arrayName("Label7", i), QStringLiteral("UnKnown"),
                        QRect(x + 80, y, 86, 18), font);
    }
}

void frmMain::buildWarningAndStatus(QWidget *client)
{
    QFrame *strip =
        panel(client, "Picture1", twRect(0, 5760, 7740, 330), QFrame::Panel | QFrame::Sunken);
    const QFont warning = fontOfSize(8);
    for (int line = 1; line <= 2; ++line) {
        QLabel *l = m_binder->label(strip, arrayName("lblAlert", line), QString(),
                                    QRect(4, 1 + (line - 1) * 10, 510, 11), warning, kRed);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (!m_state.controls.contains(l->objectName()))
            l->hide();
    }

    QFrame *status =
        panel(client, "Picture2", twRect(0, 6135, 7740, 345), QFrame::Panel | QFrame::Sunken);
    const QFont font = smallFont();
    m_binder->autoSizeLabel(status, QStringLiteral("Label13"), QPoint(tw(60), 4), font);
    m_binder->autoSizeLabel(status, QStringLiteral("Label14"), QPoint(tw(3750), 4), font);
    m_binder->autoSizeLabel(status, QStringLiteral("Label15"), QPoint(tw(5940), 4), font);
}

void frmMain::registerOwnedWindow(const QString &menuName, WindowFactory factory)
{
    const bool known = m_factories.contains(menuName);
    m_factories.insert(menuName, std::move(factory));
    if (known)
        return;
    if (QAction *entry = findChild<QAction *>(menuName))
        connect(entry, &QAction::triggered, this, [this, menuName] { showOwnedWindow(menuName); });
}

QWidget *frmMain::showOwnedWindow(const QString &menuName)
{
    QPointer<QWidget> &window = m_owned[menuName];
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
        return window;
    }
    if (!window) {
        const WindowFactory factory = m_factories.value(menuName);
        if (!factory)
            return nullptr;
        window = factory(this);
        if (!window)
            return nullptr;
        if (window->parentWidget() != this)
            window->setParent(this, window->windowFlags() | Qt::Window);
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

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    return QMainWindow::event(event);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    emit queryUnload();
    event->accept();
}
