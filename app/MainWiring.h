#pragma once

#include "platform/ShutdownAction.h"
#include "power/MainAlertSource.h"
#include "ui/frmAlert.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class BatteryWiring;
class PlatformFile;
class frmMain;
class frmSetup;
class MainController;
class PlatformFile;
class ServiceFollower;

// Connects the main window's events to its controller's handlers and the logic's
// requests to the windows that answer them (the alert, the owned windows).
class MainWiring : public QObject
{
    Q_OBJECT
public:
    MainWiring(frmMain &window, MainController &controller, QObject *parent = nullptr);

    // The status query's lines about the windows.
    QStringList statusLines() const;
    // The run follows the service on this machine: the settings dialog shows the service's.
    void followService(const ServiceFollower &follower) { m_follower = &follower; }
    // The settings dialog shows and edits the battery's install date and life, which go to
    // `platformFile`'s [Battery] (the program folder's platform.ini when there is none).
    void followBattery(BatteryWiring &battery, const PlatformFile &platformFile);
    // The run's platform.ini, which keeps the dialog's choice of shutdown action.
    void setPlatformFile(const PlatformFile &file) { m_platformFile = &file; }

private:
    // The window is about to close: during a countdown the user is asked first, No the default.
    void queryUnload();
    void showAlert();
    void showBattery(frmSetup &dialog);
    // In the log and, once the window is up, in a box.
    void tellSettingsFileUnreadable(const QString &path, const QString &problem);
    void saveShutdownAction(ShutdownAction action);

    frmMain &m_window;
    MainController &m_controller;
    MainAlertSource m_alertSource;
    QPointer<frmAlert> m_alert;
    const ServiceFollower *m_follower = nullptr;
    BatteryWiring *m_battery = nullptr;
    QString m_batteryIni;
    bool m_closeAsked = false; // the close question waits for its answer
    const PlatformFile *m_platformFile = nullptr;
};
