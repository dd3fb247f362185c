/*
 * Asks the user's application windows to close, then lists the open windows again and again until
 * the asked ones are gone or the time is up. requestFor picks the way of asking; where it finds
 * none, run uses isApplication to tell an application that cannot be asked from a window that is
 * none of its business. The ids of the last listing decide which asked windows count as closed.
 */
#include "closer/AppCloser.h"

#include "platform/Clock.h"

#include <QSet>

#include <algorithm>

namespace {

bool isApplication(const TopLevelWindow &window, qint64 ownerPid)
{
    // An ownerPid of 0 or less switches the owner test off, so a window with the unknown pid -1 is
    // not taken for the owner's.
    return window.kind == TopLevelWindow::Kind::Normal && !window.transient &&
           !(ownerPid > 0 && window.pid == ownerPid);
}

} // namespace

AppCloser::AppCloser(WindowSystem &windows, const Clock &clock, qint64 ownerPid)
    : m_windows(windows), m_clock(clock), m_ownerPid(ownerPid)
{
}

std::optional<WindowSystem::CloseRequest> AppCloser::requestFor(const TopLevelWindow &window,
                                                                bool managerCloses, qint64 ownerPid)
{
    if (!isApplication(window, ownerPid))
        return std::nullopt;
    if (managerCloses)
        return WindowSystem::CloseRequest::ViaManager;
    if (window.acceptsDelete)
        return WindowSystem::CloseRequest::DeleteProtocol;
    return std::nullopt;
}

AppCloser::Outcome AppCloser::run(std::chrono::milliseconds timeout, const WaitReport &report)
{
    Outcome outcome;
    const bool managerCloses = m_windows.managerCloses();
    for (const TopLevelWindow &window : m_windows.topLevelWindows()) {
        const auto how = requestFor(window, managerCloses, m_ownerPid);
        if (how) {
            m_windows.requestClose(window, *how);
            outcome.asked.append(window);
        } else if (isApplication(window, m_ownerPid)) {
            outcome.leftAlone.append(window);
        }
    }
    if (outcome.asked.isEmpty())
        return outcome;

    const QDateTime start = m_clock.now();
    QSet<quint32> open;
    // The user may still save while we wait: whose answer we wait for is said at once.
    QList<TopLevelWindow> waiting = outcome.asked;
    if (report)
        report(waiting);
    for (;;) {
        open.clear();
        for (const TopLevelWindow &window : m_windows.topLevelWindows())
            open.insert(window.id);
        // Built from asked, so a window that opens during the wait, such as a save dialog, does
        // not prolong it.
        QList<TopLevelWindow> stillWaiting;
        for (const TopLevelWindow &w : std::as_const(outcome.asked))
            if (open.contains(w.id))
                stillWaiting.append(w);
        if (stillWaiting.size() != waiting.size()) {
            waiting = stillWaiting;
            if (report)
                report(waiting);
        }
        const bool anyLeft = !waiting.isEmpty();
        const std::chrono::milliseconds elapsed{start.msecsTo(m_clock.now())};
        outcome.waited = std::max(elapsed, std::chrono::milliseconds(0));
        // A clock set back while we wait ends the wait rather than stretching it.
        if (!anyLeft || elapsed >= timeout || elapsed.count() < 0)
            break;
        // With a timeout of 1000 ms and 960 ms gone this waits 40 ms, not 100. The break above
        // keeps the limit positive.
        m_windows.waitForChange(std::min(kPollInterval, timeout - elapsed));
    }

    // The loop ends after a fresh listing, even with a zero timeout, so open is filled here.
    for (const TopLevelWindow &window : outcome.asked)
        (open.contains(window.id) ? outcome.stillOpen : outcome.closed).append(window);
    return outcome;
}
