#pragma once

#include "closer/WindowSystem.h"

#include <QString>

#include <memory>

// The X11 display through xcb. Kept apart so that nothing else includes the xcb headers.
class XcbWindowSystem final : public WindowSystem
{
public:
    ~XcbWindowSystem() override;

    // Connects to the display named by DISPLAY; nullptr, with *error set, when there is none.
    static std::unique_ptr<XcbWindowSystem> connect(QString *error);

    // Windows come from the window manager's _NET_CLIENT_LIST when one keeps it; otherwise
    // from the root window's viewable children that carry WM_STATE or a name (a client window
    // inside a frame is found by its WM_STATE).
    QList<TopLevelWindow> topLevelWindows() override;
    // A window manager that announces _NET_CLOSE_WINDOW in _NET_SUPPORTED.
    bool managerCloses() const override;
    void requestClose(const TopLevelWindow &window, CloseRequest how) override;
    void waitForChange(std::chrono::milliseconds limit) override;

    bool usesClientList() const;

private:
    struct Private;
    explicit XcbWindowSystem(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
