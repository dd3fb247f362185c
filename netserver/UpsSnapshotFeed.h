#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"
#include "netserver/UpsSnapshot.h"
#include "upslink/LinkState.h"

#include <QObject>

#include <optional>

// Keeps what the network server shows of the UPS up to date: each decoded reading with the
// power state it gave, the link as its state has it, the countdown's seconds and our
// switch-off, each change handed on whole as `changed`.
class UpsSnapshotFeed : public QObject
{
    Q_OBJECT
public:
    UpsSnapshotFeed(const PowerState &power, const LinkState &link, QObject *parent = nullptr);

    const UpsSnapshot &snapshot() const { return m_snapshot; }

    // After the power-state step. `countdownSeconds` is what the countdown shows at that
    // moment (nothing while none runs).
    void readingDecoded(const UpsReading &reading, std::optional<int> countdownSeconds);
    void linkLost(std::optional<int> countdownSeconds);
    // The countdown's seconds between replies.
    void countdownChanged(std::optional<int> countdownSeconds);
    // The line was opened (again, when the window reloaded on a new port): the link searches
    // until its first reply.
    void lineOpened(std::optional<int> countdownSeconds);
    // The shutdown's last step: when powered off, our switch-off command went out with it.
    void shutdownFinished(bool poweredOff, std::optional<int> countdownSeconds);
    // What is known of the battery now; handed on when it differs.
    void batteryChanged(const UpsBatteryFacts &facts);
    // The shutdown watches again (after the sleep it asked for, say): this machine runs, so the
    // output its switch-off was to cut is on.
    void watchingResumed(std::optional<int> countdownSeconds);

signals:
    void changed(const UpsSnapshot &snapshot);

private:
    void handOn(std::optional<int> countdownSeconds, bool statusReply = false);

    const PowerState &m_power;
    const LinkState &m_link;
    UpsSnapshot m_snapshot;
};
