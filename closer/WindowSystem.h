#pragma once

#include "closer/TopLevelWindow.h"

#include <QList>

#include <chrono>

// The display the closer works on; the X11 connection in the program, a fake in tests.
class WindowSystem
{
public:
    enum class CloseRequest
    {
        ViaManager,    // the window manager's close, as its close button does
        DeleteProtocol // WM_DELETE_WINDOW sent to the window itself
    };

    virtual ~WindowSystem() = default;

    // The top-level windows now open, in the order the display lists them.
    virtual QList<TopLevelWindow> topLevelWindows() = 0;
    // Whether a window manager takes close requests for any window.
    virtual bool managerCloses() const = 0;
    virtual void requestClose(const TopLevelWindow &window, CloseRequest how) = 0;
    // Returns once the windows may have changed, or after at most limit.
    virtual void waitForChange(std::chrono::milliseconds limit) = 0;
};
