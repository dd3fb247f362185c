#pragma once

#include "desktop/DesktopNotice.h"
#include "desktop/DesktopStatus.h"

#include <QList>

// Decides which desktop notifications the replies call for: one when a state the
// user must not miss begins or ends, none while it holds. The power states are kept
// across a loss of the link, so a failure that is still there when the UPS answers
// again is not announced a second time.
class PowerNotices
{
public:
    QList<DesktopNotice> statusDecoded(const DesktopStatus &status);
    QList<DesktopNotice> linkLost();
    // The shutdown sequence begins; announced once.
    QList<DesktopNotice> shutdownStarted(int secondsLeft);

private:
    bool m_seenReply = false; // the first reply tells the state, not a change of it
    bool m_linkUp = false;
    bool m_mainsFailed = false;
    bool m_batteryLow = false;
    bool m_upsFault = false;
    bool m_countdownAnnounced = false;
    bool m_shutdownAnnounced = false;
};
