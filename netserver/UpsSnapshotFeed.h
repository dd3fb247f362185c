#pragma once

#include "common/UpsReading.h"
#include "netserver/UpsSnapshot.h"

#include <QObject>

#include <optional>

// Keeps what the network server shows of the UPS up to date: each decoded reading, the link's
// loss, the countdown's seconds and our switch-off, each change handed on whole as `changed`.
class UpsSnapshotFeed : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const UpsSnapshot &snapshot() const { return m_snapshot; }

    // `countdownSeconds` is what the countdown shows at that moment (nothing while none runs).
    void readingDecoded(const UpsReading &reading, std::optional<int> countdownSeconds);
    void linkLost(std::optional<int> countdownSeconds);
    // The countdown's seconds between replies.
    void countdownChanged(std::optional<int> countdownSeconds);
    // The shutdown's last step: when powered off, our switch-off command went out with it.
    void shutdownFinished(bool poweredOff, std::optional<int> countdownSeconds);

signals:
    void changed(const UpsSnapshot &snapshot);

private:
    void handOn(std::optional<int> countdownSeconds);

    UpsSnapshot m_snapshot;
};
