#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

class BarView;
class ControlBinder;
class ControlName;
class MainState;
class MeterView;

// The main window: renders the main state's controls and needles and forwards
// the user's actions. It owns no port, file or timer of its own.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    using WindowFactory = std::function<QWidget *(QWidget *owner)>;

    explicit frmMain(MainState &state, QWidget *parent = nullptr);
    ~frmMain() override;

    // Window entries: creates the owned window once, shows it modeless owned by
    // this window, and only brings it to the front while it is open. Returns it,
    // or nullptr when no window is registered for the entry.
    QWidget *showOwnedWindow(const ControlName &menu);

    // Closes the entry's window, unsaved, when it is open.
    void closeOwnedWindow(const ControlName &menu);

    // Connects a window entry of the menu to the window `factory` creates.
    void registerOwnedWindow(const ControlName &menu, WindowFactory factory);

    // Centres the window now when it is on screen, otherwise just before it is first
    // shown: at load the menus still hold their design texts, and measuring those would
    // lay out text in a script the chosen language never shows (the CJK glyph outlines
    // alone cost a few megabytes of resident memory).
    void centreWhenShown();
    void setVisible(bool visible) override;

    // While refused (the shutdown under way), a close request of any kind is ignored: no
    // unload runs and the window stays.
    void setCloseRefused(bool refused) { m_closeRefused = refused; }
    // Called by a handler of queryUnload: this close does not happen (the user answered No).
    void cancelClose() { m_closeCancelled = true; }

    BarView *barView() const { return m_bars; }
    ControlBinder &binder() const { return *m_binder; }
    MainState &state() const { return m_state; }
    MeterView *meterView() const { return m_meters; }

signals:
    void activated();
    // About to close for any reason; the close is cancelled while refused, or by a handler's
    // cancelClose().
    void queryUnload();
    // mnuTest10S, mnuTestToLow, mnuCancelTest, mnuOnOrOffBeep, mnuShutDown
    void commandChosen(const ControlName &menu);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildStateFrame(QWidget *client);
    void buildInformationFrame(QWidget *client);
    void buildWarningAndStatus(QWidget *client);

    MainState &m_state;
    ControlBinder *m_binder = nullptr;
    BarView *m_bars = nullptr;
    MeterView *m_meters = nullptr;
    QHash<QString, WindowFactory> m_factories;
    QHash<QString, QPointer<QWidget>> m_owned;
    bool m_centrePending = false;
    bool m_closeRefused = false;
    bool m_closeCancelled = false;
};
