#pragma once

#include "history/HistoryFeed.h"
#include "ui/DesktopCompanion.h"

#include <QObject>

class MainController;
class frmMain;

// The desktop companions of the run: the tray icon, the notifications and the readings'
// history, fed by the UPS link and the shutdown sequence; the History entry of the
// Analysis menu.
class DesktopWiring : public QObject
{
    Q_OBJECT
public:
    DesktopWiring(frmMain &window, MainController &controller, const HistoryConfig &historyConfig,
                  QObject *parent = nullptr);

    // The run ends: its notifications go with it (after the main event loop has returned).
    void withdrawNotifications() { m_companion.withdrawNotifications(); }

private:
    DesktopCompanion m_companion;
    HistoryFeed m_history;
};
