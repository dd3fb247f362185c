#pragma once

#include "desktop/DesktopNotice.h"
#include "desktop/DesktopStatus.h"

#include <QObject>

class AutostartEntry;
class ControlModel;
class ControlName;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon: its picture and tooltip show the last status; its menu forwards the
// user's choices. Texts follow the language at each opening of the menu.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(AutostartEntry &autostart, QObject *parent = nullptr);
    ~TrayIcon() override;

    void showStatus(const DesktopStatus &status);
    void showBalloon(const DesktopNotice &notice);
    void setVisible(bool visible);

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu; }
    DesktopStatus::Condition condition() const { return m_condition; }
    // The menu's texts in the current language and the autostart box as the file is.
    void retranslate();
    // The UPS commands and Exit are chosen as the main window's entries of the same names
    // (mnuExit for Exit) can be, with their tooltips: refused, they say why.
    void followAvailability(const ControlModel &controls);

signals:
    // mnuTest10S, mnuTestToLow, mnuCancelTest, mnuOnOrOffBeep
    void commandChosen(const ControlName &menu);
    void showMainWindowRequested();
    void exitRequested();

private:
    void autostartToggled(bool checked);
    void showAvailability(const ControlModel &controls, const QString &name);

    AutostartEntry &m_autostart;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QAction *m_show = nullptr;
    QAction *m_autostartBox = nullptr;
    QAction *m_exit = nullptr;
    QList<QAction *> m_commands;
    DesktopStatus::Condition m_condition = DesktopStatus::Condition::LinkLost;
};
