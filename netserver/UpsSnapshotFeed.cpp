#include "netserver/UpsSnapshotFeed.h"

#include "common/Module1.h"

UpsSnapshotFeed::UpsSnapshotFeed(const PowerState &power, const LinkState &link, QObject *parent)
    : QObject(parent), m_power(power), m_link(link)
{
}

void UpsSnapshotFeed::readingDecoded(const UpsReading &reading, std::optional<int> countdownSeconds)
{
    m_snapshot.apply(reading, m_power.flags());
    handOn(countdownSeconds, reading.kind == UpsReading::Kind::Status);
}

void UpsSnapshotFeed::linkLost(std::optional<int> countdownSeconds)
{
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::countdownChanged(std::optional<int> countdownSeconds)
{
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::lineOpened(std::optional<int> countdownSeconds)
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

void UpsSnapshotFeed::batteryChanged(const UpsBatteryFacts &facts)
{
    if (facts == m_snapshot.battery)
        return;
    m_snapshot.battery = facts;
    handOn(m_snapshot.countdownSeconds);
}

void UpsSnapshotFeed::watchingResumed(std::optional<int> countdownSeconds)
{
    if (!m_snapshot.outputOff)
        return;
    m_snapshot.outputOff = false;
    handOn(countdownSeconds);
}

void UpsSnapshotFeed::handOn(std::optional<int> countdownSeconds, bool statusReply)
{
    // A status reply connects the link once its handlers have run, this one among them: its
    // values are served as fresh at once. An information reply connects nothing.
    m_snapshot.linkUp = statusReply || m_link.link() == LinkState::Link::Connected;
    m_snapshot.countdownSeconds = countdownSeconds;
    // The settings dialog may have changed it since the last reply.
    m_snapshot.shutdownDelaySeconds =
        UpsSnapshot::shutdownDelayFor(module1().Settings[SettingsRecord::UpsOffDelay]);
    emit changed(m_snapshot);
}
