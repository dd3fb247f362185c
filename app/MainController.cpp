#include "app/MainController.h"

#include "app/SingleInstance.h"
#include "common/DateTimeText.h"
#include "mainmodel/MainCaptions.h"
#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "config/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/CommControl.h"
#include "records/EventLog.h"
#include "upslink/UpsLink.h"

namespace {

constexpr int kCommEventReceive = 2;

} // namespace

MainController::MainController(MainState &state, CommControl &ups, CommControl &modem,
                               SingleInstance &instance, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_ups(ups), m_modem(modem), m_instance(instance),
      m_hooks(std::move(hooks))
{
    Timer1.setInterval(Timer1Interval);
    Timer2.setInterval(Timer2Interval);
    Timer3.setInterval(Timer3Interval);
    tmrDate.setInterval(tmrDateInterval);
    TimerDial.setSingleShot(true);

    UpsLink::Hooks linkHooks;
    linkHooks.openPort = [this](int port) {
        m_ups.setCommPort(port);
        if (m_ups.PortOpen())
            return true;
        return m_ups.setPortOpen(true);
    };
    linkHooks.portIsOpen = [this] { return m_ups.PortOpen(); };
    linkHooks.stopTimer1 = [this] { Timer1.stop(); };
    linkHooks.stopTimer2 = [this] { Timer2.stop(); };
    m_upsLink = std::make_unique<UpsLink>(m_state, m_ups, linkHooks);

    connect(&Timer1, &QTimer::timeout, this, &MainController::Timer1_Timer);
    connect(&tmrDate, &QTimer::timeout, this, &MainController::tmrDate_Timer);
    connect(&m_ups, &CommControl::OnComm, this, &MainController::MSComm1_OnComm);
}

MainController::~MainController() = default;

bool MainController::Form_Load()
{
    // The timers enabled in the design start counting as soon as the window loads.
    Timer1.start();
    Timer3.start();
    tmrDate.start();

    if (m_instance.anotherInstanceRuns()) {
        Timer1.stop();
        Timer2.stop();
        messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                            QStringLiteral("Kestrel Monitor Have been run！"),
                            QStringLiteral("Kestrel Monitor：Info"));
        return false;
    }
    m_loaded = true;

    if (m_hooks.centerWindow)
        m_hooks.centerWindow();
    TimerDial.setInterval(TimerDialInterval);
    m_ups.setInputLen(0);
    m_ups.setRThreshold(0);
    m_state.needles.recordRestingGeometry();

    Module1 &shared = module1();
    readSettingsFile(programFile(QStringLiteral("Kestrel.ini")), shared.Settings);
    shared.LanguageOffset = languageOffsetAtStart(shared.Settings[SettingsRecord::Language]);
    ApplyMainCaptions(m_state);
    WriteLog(LoadText(11));
    shared.ShutdownCommand = shutdownCommandFor(shared.Settings[SettingsRecord::UpsOffDelay]);
    m_upsLink->openUpsPort();
    return true;
}

void MainController::Form_Activate()
{
    m_ups.setRThreshold(1);
}

void MainController::Form_QueryUnload()
{
    // The close box, the exit menu and the end of the session all come here; run once.
    // A second instance ends without any of it.
    if (m_unloaded || !m_loaded)
        return;
    m_unloaded = true;
    if (m_ups.PortOpen())
        m_ups.setPortOpen(false);
    if (m_modem.PortOpen())
        m_modem.setPortOpen(false);
    WriteLog(LoadText(18));
}

void MainController::Timer1_Timer()
{
    m_upsLink->pollTick();
}

void MainController::tmrDate_Timer()
{
    m_state.controls.setText(QStringLiteral("Label15"), formatClockText(wallClock().now()));
}

void MainController::MSComm1_OnComm()
{
    const int event = m_ups.CommEvent();
    m_upsLink->receive(event, event == kCommEventReceive ? m_ups.Input() : QByteArray());
}

void MainController::commandChosen(const QString &menuName)
{
    static const QHash<QString, QString> upsCommands{
        {QStringLiteral("mnuTest10S"), QStringLiteral("T")},
        {QStringLiteral("mnuTestToLow"), QStringLiteral("TL")},
        {QStringLiteral("mnuCancelTest"), QStringLiteral("CT")},
        {QStringLiteral("mnuOnOrOffBeep"), QStringLiteral("Q")},
    };
    const auto it = upsCommands.constFind(menuName);
    if (it != upsCommands.cend())
        m_upsLink->sendCommand(*it);
}
