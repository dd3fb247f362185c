#pragma once

#include "closer/TopLevelWindow.h"
#include "closer/WindowSystem.h"

#include <QList>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// Asks the session's application windows to close and waits, for a bounded time, until they
// are gone. The windows of the process that started us are left open: that is the monitor,
// which waits for us.
class AppCloser
{
public:
    struct Outcome
    {
        QList<TopLevelWindow> asked;
        QList<TopLevelWindow> closed;    // asked and gone, in the order they were asked
        QList<TopLevelWindow> stillOpen; // asked but still there when the wait ended
        QList<TopLevelWindow> leftAlone; // no way to ask them without a window manager
        std::chrono::milliseconds waited{0};
    };

    static constexpr std::chrono::milliseconds kPollInterval{100};

    AppCloser(WindowSystem &windows, const Clock &clock, qint64 ownerPid);

    // Told the windows asked and not yet closed, as soon as they are asked and again each time
    // one of them closes (empty once none is left).
    using WaitReport = std::function<void(const QList<TopLevelWindow> &waitingFor)>;

    Outcome run(std::chrono::milliseconds timeout, const WaitReport &report = {});

    // How a window is asked to close; nothing for windows that are not applications of the
    // user (ours, the desktop, panels, dialogs that close with their main window) and for
    // windows that cannot be asked.
    static std::optional<WindowSystem::CloseRequest>
    requestFor(const TopLevelWindow &window, bool managerCloses, qint64 ownerPid);

private:
    WindowSystem &m_windows;
    const Clock &m_clock;
    qint64 m_ownerPid;
};
