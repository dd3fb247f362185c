#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"
#include "desktop/DesktopStatus.h"
#include "desktop/PowerNotices.h"
#include "history/HistoryFeed.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

class MainController;

// What the desktop companions and the alert window do for a run with no display: the readings'
// history, and the notices the notifications and the alert would show, as log and stderr lines.
class ServiceCompanion : public QObject
{
    Q_OBJECT
public:
    ServiceCompanion(MainController &controller, const QString &programFolder,
                     const HistoryConfig &history, QObject *parent = nullptr);
    ~ServiceCompanion() override;

private:
    void onReplyDecoded(const UpsReading &reading, const PowerFlags &power,
                        std::optional<int> countdownSeconds);
    void onLinkLost(bool countdownGoesOn);
    void onShutdownStarted();
    void announce(const DesktopNotice &notice);

    PowerNotices m_notices{wallClock()};
    QString m_lastPowerTitle; // the power notice's updates in place are one record each turn
    DesktopStatus m_status;
    HistoryFeed m_history;
    bool m_alertShown = false;
};
