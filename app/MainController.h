#pragma once

#include "mainmodel/MainState.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class CommControl;
class SingleInstance;
class UpsLink;

// The main window's handlers and timers. The window only renders `state` and
// forwards the user's actions here; everything else (the UPS line, the
// timers, the start and end of the run) is driven from this class.
class MainController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer1Interval{2000};
    static constexpr std::chrono::milliseconds Timer2Interval{1000};
    static constexpr std::chrono::milliseconds Timer3Interval{5000};
    static constexpr std::chrono::milliseconds tmrDateInterval{1000};
    static constexpr std::chrono::milliseconds TimerDialInterval{5000};

    struct Hooks
    {
        std::function<void()> centerWindow;
    };

    MainController(MainState &state, CommControl &ups, CommControl &modem, SingleInstance &instance,
                   Hooks hooks, QObject *parent = nullptr);
    ~MainController() override;

    // The main window's load. False when another instance runs: the caller
    // must then end the process at once.
    bool Form_Load();
    void Form_Activate();
    void Form_QueryUnload();

    void Timer1_Timer();
    void tmrDate_Timer();
    void MSComm1_OnComm();
    // Menu entries that act on the UPS or the computer.
    void commandChosen(const QString &menuName);

    // True once the close handling has run (the run is over).
    bool unloaded() const { return m_unloaded; }
    MainState &state() { return m_state; }
    UpsLink &upsLink() { return *m_upsLink; }

    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    QTimer tmrDate;
    QTimer TimerDial;

private:
    MainState &m_state;
    CommControl &m_ups;
    CommControl &m_modem;
    SingleInstance &m_instance;
    Hooks m_hooks;
    std::unique_ptr<UpsLink> m_upsLink;
    bool m_loaded = false; // past the single-instance check
    bool m_unloaded = false;
};
