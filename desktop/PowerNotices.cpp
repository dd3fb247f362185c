#include "desktop/PowerNotices.h"

using Kind = DesktopNotice::Kind;

QList<DesktopNotice> PowerNotices::statusDecoded(const DesktopStatus &status)
{
    QList<DesktopNotice> out;
    if (m_seenReply && !m_linkUp)
        out << DesktopNotice::make(Kind::LinkBack);
    // A failure present at the first reply is announced: it may be the reason the
    // user looks. Mains "back" needs a failure seen before.
    if (status.mainsFailed && !m_mainsFailed)
        out << DesktopNotice::make(Kind::MainsFailed);
    else if (!status.mainsFailed && m_mainsFailed)
        out << DesktopNotice::make(Kind::MainsBack);
    if (status.batteryLow && !m_batteryLow)
        out << DesktopNotice::make(Kind::BatteryLow);
    if (status.upsFault && !m_upsFault)
        out << DesktopNotice::make(Kind::UpsFault);

    if (status.countdownSeconds >= 0 && !m_countdownAnnounced) {
        out << DesktopNotice::make(Kind::CountdownStarted, status.countdownSeconds);
        m_countdownAnnounced = true;
    } else if (status.countdownSeconds < 0 && !status.mainsFailed) {
        m_countdownAnnounced = false; // mains came back: the next failure counts afresh
    }

    m_seenReply = true;
    m_linkUp = true;
    m_mainsFailed = status.mainsFailed;
    m_batteryLow = status.batteryLow;
    m_upsFault = status.upsFault;
    return out;
}

QList<DesktopNotice> PowerNotices::linkLost()
{
    if (!m_linkUp)
        return {};
    m_linkUp = false;
    return {DesktopNotice::make(Kind::LinkLost)};
}

QList<DesktopNotice> PowerNotices::shutdownStarted(int secondsLeft)
{
    if (m_shutdownAnnounced)
        return {};
    m_shutdownAnnounced = true;
    return {DesktopNotice::make(Kind::ShutdownStarted, secondsLeft)};
}
