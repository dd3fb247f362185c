#pragma once

#include "power/MainAlertSource.h"
#include "ui/frmAlert.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class frmMain;
class MainController;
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

private:
    // The window is about to close: during a countdown the user is asked first, No the default.
    void queryUnload();
    void showAlert();
    // In the log and, once the window is up, in a box.
    void tellSettingsFileUnreadable(const QString &path, const QString &problem);

    frmMain &m_window;
    MainController &m_controller;
    MainAlertSource m_alertSource;
    QPointer<frmAlert> m_alert;
    const ServiceFollower *m_follower = nullptr;
    bool m_closeAsked = false; // the close question waits for its answer
};
