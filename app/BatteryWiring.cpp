#include "app/BatteryWiring.h"

#include "app/MainController.h"
#include "history/HistoryDatabase.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QDir>

BatteryWiring::BatteryWiring(MainController &controller, const QString &programFolder,
                             const BatteryConfig &config, QObject *parent)
    : QObject(parent),
      m_recorder(QDir(programFolder).filePath(HistoryDatabase::fileName()), wallClock()),
      m_reminder(config, wallClock())
{
    UpsLink &link = controller.upsLink();
    const FailureHold &hold = controller.powerStates().failureHold();
    // After the power-state step: its hold has judged the reply.
    connect(&link, &UpsLink::replyDecoded, this, [this, &hold](const UpsReading &r) {
        if (r.kind == UpsReading::Kind::Status)
            m_recorder.statusDecoded(r, hold.testUnderWay());
    });
    connect(&link, &UpsLink::linkLost, this, [this] { m_recorder.linkLost(); });
    // The machine may be off before the run ends: the outage so far goes to the file.
    connect(&controller.shutdownSequence(), &ShutdownSequence::begun, this,
            [this] { m_recorder.writeUnderWay(); });
    connect(&m_recorder, &BatteryRecorder::selfTestEnded, this,
            [this](const SelfTestRecord &record, const QString &why) {
                // A failure during the test is the power-state step's to tell; what only the
                // record shows is told here.
                if (!why.isEmpty() &&
                    (record.result == SelfTestRecord::Result::Warning || record.faultAfter))
                    emit warning(why);
                emit factsChanged();
            });
    connect(&m_recorder, &BatteryRecorder::runtimeChanged, this, &BatteryWiring::factsChanged);
    connect(&m_reminder, &BatteryReminder::remind, this, [this](const QString &text) {
        WriteLog(text, Priority::Warning);
        emit replaceDue(text);
    });
    // Once the run's event loop turns: the tray and the events connect after this is built, and
    // a battery due at start is told to them too.
    QMetaObject::invokeMethod(&m_reminder, &BatteryReminder::start, Qt::QueuedConnection);
}

BatteryWiring::~BatteryWiring()
{
    m_recorder.runEnding();
}

void BatteryWiring::setConfig(const BatteryConfig &config)
{
    m_reminder.setConfig(config);
    emit factsChanged();
}

UpsBatteryFacts BatteryWiring::facts(bool testRunning) const
{
    UpsBatteryFacts f;
    if (const auto &installed = m_reminder.config().installed)
        f.date = installed->toString(Qt::ISODate);
    if (const auto &runtime = m_recorder.runtime();
        runtime && m_recorder.load() && m_recorder.cell())
        f.runtime = runtime->secondsLeft(*m_recorder.load(), *m_recorder.cell());
    f.testResult =
        testRunning ? UpsBatteryFacts::TestResult::InProgress : UpsBatteryFacts::TestResult::None;
    if (const auto &test = m_recorder.lastSelfTest()) {
        f.testDate = QDateTime::fromSecsSinceEpoch(test->start).date().toString(Qt::ISODate);
        if (!testRunning) {
            using R = SelfTestRecord::Result;
            using T = UpsBatteryFacts::TestResult;
            switch (test->result) {
            case R::Passed:
                f.testResult = T::Passed;
                break;
            case R::Warning:
                f.testResult = T::Warning;
                break;
            case R::Failed:
                f.testResult = T::Error;
                break;
            case R::Interrupted:
                f.testResult = T::Aborted;
                break;
            }
        }
    }
    return f;
}
