/*
 * Keeps a system tray icon and its menu in step with the monitor's state and turns the user's
 * choices into signals. Status flows in through showStatus(), which redraws the picture only when
 * the condition changes. Availability flows in from ControlModel, matched to menu entries by
 * control name. Choices flow out as commandChosen, showMainWindowRequested and exitRequested; only
 * the autostart box is acted on here, through AutostartEntry. The box is set from code as well as
 * by the user, so such changes are made with its signals blocked.
 */
#include "ui/TrayIcon.h"

#include "common/MessageBoxes.h"
#include "common/StringTable.h"
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopTexts.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "ui/TrayPicture.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

namespace {

namespace C = MainControl;
using DesktopTexts::Id;

// Ties a menu entry to the control it stands for. The caption is kept as an id, not as text, so
// that retranslate() can load it again in the current language.
struct Command
{
    const ControlName &name;
    TextId captionId;
};
// The same entries, captions and path as the main window's menus.
const Command kCommands[] = {{C::mnuTest10S, TextId::MenuSelfTest10Seconds},
                             {C::mnuTestToLow, TextId::MenuSelfTestTillBattLow},
                             {C::mnuCancelTest, TextId::MenuCancelSelfTest},
                             {C::mnuOnOrOffBeep, TextId::MenuToggleBeep}};

// Draws the picture afresh at each size, so the tray can pick a near match instead of scaling one
// image.
QIcon iconFor(DesktopStatus::Condition condition)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayPicture(condition, size)));
    return icon;
}

} // namespace

// The menu has no parent and is deleted in the destructor; the icon is a child of this object.
TrayIcon::TrayIcon(AutostartEntry &autostart, QObject *parent)
    : QObject(parent), m_autostart(autostart), m_menu(new QMenu), m_icon(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->setToolTipsVisible(true);
    m_show = m_menu->addAction(QString(), this, &TrayIcon::showMainWindowRequested);
    m_show->setObjectName(QStringLiteral("trayShow"));
    m_menu->addSeparator();
    for (const Command &c : kCommands) {
        QAction *a = m_menu->addAction(QString());
        // This name is the key by which showAvailability() finds the entry again.
        a->setObjectName(c.name.toString());
        // The lambda outlives the loop. Capturing this reference binds it to the control name
        // behind the table entry, not to a loop variable.
        const ControlName &name = c.name;
        connect(a, &QAction::triggered, this, [this, &name] { emit commandChosen(name); });
        // Appended in table order, because retranslate() pairs m_commands[i] with kCommands[i].
        m_commands << a;
    }
    m_menu->addSeparator();
    m_autostartBox = m_menu->addAction(QString());
    m_autostartBox->setObjectName(QStringLiteral("trayAutostart"));
    m_autostartBox->setCheckable(true);
    // toggled fires on setChecked() from code too, hence the signal blockers wherever the box is
    // refreshed.
    connect(m_autostartBox, &QAction::toggled, this, &TrayIcon::autostartToggled);
    m_menu->addSeparator();
    m_exit = m_menu->addAction(QString(), this, &TrayIcon::exitRequested);
    m_exit->setObjectName(QStringLiteral("trayExit"));
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::retranslate);

    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons are ignored, among them the context click that opens the menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit showMainWindowRequested();
            });
    retranslate();
    // Gives the icon a picture and tooltip before the first real status arrives.
    DesktopStatus none;
    showStatus(none);
}

TrayIcon::~TrayIcon()
{
    delete m_menu; // a context menu is not owned by its tray icon
}

void TrayIcon::retranslate()
{
    m_show->setText(DesktopTexts::text(Id::ShowMainWindow));
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        m_commands[qsizetype(i)]->setText(LoadText(kCommands[i].captionId));
    m_autostartBox->setText(DesktopTexts::text(Id::StartWithSession));
    // Without this, a refresh that changes the box would run autostartToggled() and write the
    // setting back merely because the menu opened.
    const QSignalBlocker quiet(m_autostartBox);
    m_autostartBox->setChecked(m_autostart.isEnabled());
    m_exit->setText(LoadText(TextId::MenuExit));
}

void TrayIcon::followAvailability(const ControlModel &controls)
{
    // The signal reports only later changes, so the present state is read once below. Qt drops the
    // connection when either object is destroyed.
    connect(&controls, &ControlModel::controlChanged, this,
            [this, &controls](const QString &name) { showAvailability(controls, name); });
    for (const QAction *a : std::as_const(m_commands))
        showAvailability(controls, a->objectName());
    showAvailability(controls, C::mnuExit.toString());
}

// Exit is looked up by mnuExit, since its own object name is trayExit. Names with no entry in this
// menu are ignored, as the model reports its other controls here too.
void TrayIcon::showAvailability(const ControlModel &controls, const QString &name)
{
    QAction *action = name == C::mnuExit.toString() ? m_exit : nullptr;
    for (QAction *a : std::as_const(m_commands))
        if (a->objectName() == name)
            action = a;
    if (!action)
        return;
    const ControlName control(name);
    action->setEnabled(controls.enabled(control));
    action->setToolTip(controls.toolTip(control));
}

void TrayIcon::showStatus(const DesktopStatus &status)
{
    // The null test makes the first call draw even when its condition equals the initial LinkLost.
    if (status.condition() != m_condition || m_icon->icon().isNull()) {
        m_condition = status.condition();
        m_icon->setIcon(iconFor(m_condition));
    }
    // Each setting is passed on to the tray (a D-Bus signal to the panel, which then asks
    // for the text), even an unchanged one: at every reply that would wake the panel too.
    const QString tip = DesktopTexts::toolTip(status);
    if (tip != m_icon->toolTip())
        m_icon->setToolTip(tip);
}

// Only critical notices get the critical symbol; any other urgency is shown as information.
void TrayIcon::showBalloon(const DesktopNotice &notice)
{
    const auto icon = notice.urgency == DesktopNotice::Urgency::Critical
                          ? QSystemTrayIcon::Critical
                          : QSystemTrayIcon::Information;
    m_icon->showMessage(notice.title, notice.body, icon);
}

// A QSystemTrayIcon starts hidden, so nothing appears until this is called with true.
void TrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

// Tries to apply the user's choice. On failure the box goes back to what AutostartEntry reports,
// and the message carries the error text.
void TrayIcon::autostartToggled(bool checked)
{
    QString error;
    if (m_autostart.setEnabled(checked, &error))
        return;
    {
        // Blocked so that putting the box back does not call this method again; the scope ends
        // before the message box opens.
        const QSignalBlocker quiet(m_autostartBox);
        m_autostartBox->setChecked(m_autostart.isEnabled());
    }
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        DesktopTexts::text(Id::AutostartFailed).arg(error),
                        LoadText(TextId::Warning));
}
