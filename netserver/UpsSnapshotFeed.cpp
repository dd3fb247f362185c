#include "netserver/UpsSnapshotFeed.h"

#include "common/Module1.h"

void UpsSnapshotFeed::readingDecoded(const UpsReading &reading, std::optional<int> countdownSeconds)
{
    m_snapshot.apply(reading);
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::linkLost(std::optional<int> countdownSeconds)
{
    m_snapshot.linkUp = false;
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::countdownChanged(std::optional<int> countdownSeconds)
{
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::shutdownFinished(bool poweredOff, std::optional<int> countdownSeconds)
{
    if (!poweredOff)
        return;
    m_snapshot.outputOff = true;
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::handOn(std::optional<int> countdownSeconds)
{
    m_snapshot.countdownSeconds = countdownSeconds;
    // The settings dialog may have changed it since the last reply.
    m_snapshot.shutdownDelaySeconds =
        UpsSnapshot::shutdownDelayFor(module1().Settings[SettingsRecord::UpsOffDelay]);
    emit changed(m_snapshot);
}
