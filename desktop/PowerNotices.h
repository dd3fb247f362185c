#pragma once

#include "desktop/DesktopNotice.h"
#include "desktop/DesktopStatus.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class Clock;

// Decides which desktop notifications the replies call for, and keeps them true. A state
// the user must not miss gets one notice when it begins and none while it holds. An outage
// is one notice (slot Power), updated in place as it goes: when the computer shuts down, as
// a clock time and as the time left (refreshed by its own timer as the minutes pass), a low
// battery cutting the count, a link lost while the count goes on, the shutdown itself and
// the applications left open. When mains returns it is withdrawn and "Mains back" passes.
// The power state each reply is told with is the power state's own; what it was at the last
// reply heard is kept across a loss of the link and a reload of the window (which puts the
// power state back to normal with no reply), so a failure still there when the UPS answers
// again is not announced a second time, and one that ended meanwhile is told as ended.
class PowerNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds RefreshInterval{1000};

    explicit PowerNotices(const Clock &clock, QObject *parent = nullptr);

    void statusDecoded(const DesktopStatus &status);
    // The link was lost; `countdownGoesOn` when the countdown counts on without it (the UPS
    // was last seen on battery or with a low battery).
    void linkLost(bool countdownGoesOn);
    // The countdown ticked with `secondsLeft`: a jump of the time left (a low battery's cut)
    // moves the shutdown time in that tick, not at the next reply.
    void countdownTicked(int secondsLeft);
    // The shutdown sequence begins; announced once.
    void shutdownStarted();
    // The application closer has asked these windows to close and waits for them (none: all
    // closed): the user may still save their work.
    void applicationsWaitedFor(const QStringList &titles);
    // The application closer gave up on these windows.
    void applicationsLeftOpen(const QStringList &titles);
    // The power-off was refused; `text` tells the user what to do.
    void powerOffRefused(const QString &text);
    // Mains is normal after a refusal: the shutdown no longer stands, its notice goes, and the
    // next outage is announced as a new one.
    void shutdownCalledOff();
    // A scheduled shutdown comes at `when` (announced ahead of it).
    void scheduledShutdownAhead(const QDateTime &when);
    // The refresh timer's tick: the time left, as the clock goes on.
    void refresh();
    bool refreshing() const { return m_refresh.isActive(); }

signals:
    void noticeDue(const DesktopNotice &notice);

private:
    void setDeadline(std::optional<QDateTime> deadline);
    void showPower(std::optional<DesktopNotice::Kind> headline);
    void updatePower();
    void withdraw(DesktopNotice::Slot slot);

    const Clock &m_clock;
    QTimer m_refresh;

    bool m_seenReply = false; // the first reply tells the state, not a change of it
    bool m_linkUp = false;
    bool m_linkLossShown = false; // in the link's own notice
    PowerFlags m_lastPower;       // at the last reply heard; a change from it is what is told
    bool m_shutdownAnnounced = false;

    // The power notice as it stands: its headline, when the computer shuts down, what the
    // closer left open; and what was last sent, so only a change goes out.
    std::optional<DesktopNotice::Kind> m_headline;
    std::optional<QDateTime> m_deadline;
    QStringList m_waitingFor;
    QStringList m_leftOpen;
    QString m_refusal;
    QString m_shownTitle;
    QString m_shownBody;
    QStringList m_shownNames; // the windows the last notice named
};
