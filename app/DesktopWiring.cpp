#include "app/DesktopWiring.h"

#include "app/MainController.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/Clock.h"
#include "power/CloserRunner.h"
#include "records/RecordWrites.h"
#include "ui/HistoryAction.h"
#include "ui/TrayIcon.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QMenu>

DesktopWiring::DesktopWiring(frmMain &window, MainController &controller,
                             const HistoryConfig &historyConfig, QObject *parent)
    : QObject(parent), m_companion(DesktopCompanion::defaultOptions(), controller.powerState()),
      m_history(programFolder(), historyConfig, wallClock())
{
    UpsLink &link = controller.upsLink();
    // After the power-state step, so the power state and a countdown that reply started
    // are known.
    const Countdown &countdown = controller.countdown();
    connect(&link, &UpsLink::replyDecoded, &m_companion, [this, &countdown](const UpsReading &r) {
        m_companion.onReplyDecoded(r, countdown.secondsLeft());
    });
    // After the countdown's own handling of the loss (connected by the controller).
    connect(&link, &UpsLink::linkLost, &m_companion,
            [this, &countdown] { m_companion.onLinkLost(countdown.countingWithoutLink()); });
    connect(&countdown, &Countdown::ticked, &m_companion,
            [this, &countdown] { m_companion.onCountdownTicked(countdown.secondsLeft()); });
    connect(&controller.shutdownSequence(), &ShutdownSequence::begun, &m_companion,
            &DesktopCompanion::onShutdownStarted);
    // The readings' history takes each reply; what waits is written when the link is lost
    // or the shutdown begins.
    connect(&link, &UpsLink::replyDecoded, this,
            [this](const UpsReading &r) { m_history.replyDecoded(r); });
    connect(&link, &UpsLink::linkLost, this, [this] { m_history.flush(); });
    connect(&controller.shutdownSequence(), &ShutdownSequence::begun, this,
            [this] { m_history.flush(); });
    connect(&controller.shutdownSequence(), &ShutdownSequence::powerOffRefused, &m_companion,
            [this](const QString &why) {
                m_companion.onPowerOffRefused(
                    ShutdownSequence::powerOffRefusedText(module1().LanguageOffset, why));
            });
    // Before the reply's own handling below, which then tells mains back.
    connect(&controller.shutdownSequence(), &ShutdownSequence::calledOff, &m_companion,
            &DesktopCompanion::onShutdownCalledOff);
    CloserRunner &closer = controller.closerRunner();
    connect(&closer, &CloserRunner::waitingFor, &m_companion,
            &DesktopCompanion::onApplicationsWaitedFor);
    connect(&closer, &CloserRunner::ended, &m_companion,
            [this, &closer] { m_companion.onApplicationsLeftOpen(closer.applicationsLeftOpen()); });
    connect(&controller.scheduleRunner(), &ScheduleRunner::shutdownAhead, &m_companion,
            &DesktopCompanion::onScheduledShutdownAhead);

    // The tooltip names each record file that takes no records, from its first failure to its
    // first good record again.
    const auto showUnwritable = [this] {
        QList<DesktopStatus::UnwritableFile> files;
        const RecordWrites &writes = recordWrites();
        for (RecordWrites::File file :
             {RecordWrites::File::EventLog, RecordWrites::File::DateRecords})
            if (writes.failing(file))
                files.append({RecordWrites::fileName(file), writes.error(file)});
        m_companion.onUnwritableFiles(files);
    };
    connect(&recordWrites(), &RecordWrites::failingChanged, &m_companion, showUnwritable);
    showUnwritable();

    // The tray's menu takes the same paths as the main window's, and is refused as they are.
    if (m_companion.tray())
        m_companion.tray()->followAvailability(window.state().controls);
    connect(&m_companion, &DesktopCompanion::commandChosen, &controller,
            &MainController::commandChosen);
    connect(&m_companion, &DesktopCompanion::exitRequested, &window, &QWidget::close);
    connect(&m_companion, &DesktopCompanion::showMainWindowRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });

    // The History entry closes the Analysis menu; its caption follows the language.
    if (auto *analysis = window.findChild<QMenu *>(MainControl::mnuDateAnalyse.toString())) {
        QAction *history = createHistoryAction(&window, [this] { m_history.flush(); });
        analysis->addAction(history);
        connect(window.state().controls.textSignal(MainControl::mnuDateAnalyse),
                &ControlTextSignal::textChanged, history,
                [history] { retranslateHistoryAction(history); });
    }
}
