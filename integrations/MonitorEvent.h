#pragma once

#include "common/UpsReading.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What the monitor tells the world of beyond its window: an event command, a webhook, a
// broker. One set of kinds, produced from the typed state by EventSource alone.
struct MonitorEvent
{
    enum class Kind
    {
        Online,           // the run's first reply finds the UPS on mains
        OnBattery,        // mains failed
        LowBattery,       // the battery became low
        UpsFailure,       // the UPS reports a fault
        Bypass,           // the UPS went on bypass
        LinkLost,         // the UPS stopped answering
        LinkBack,         // it answers again after a loss
        CountdownStarted, // the battery time is counted down towards the shutdown
        AlertShown,       // the shutdown alert came up
        ShutdownBegun,    // the shutdown sequence began
        PowerOffRefused,  // the power-off was refused; asked again while mains is failed
        MainsBack,        // mains returned after a failure
        SelfTestResult,   // a self-test of the UPS ended
        ShutdownAhead,    // a scheduled shutdown comes soon
        BatteryReplace,   // the battery is due for replacement (again every 12 hours)
        BatteryWarning,   // a self-test's voltage drop or the reply after it warns of the battery
        StageShutdown,    // a stage's machines were told to shut down (FSD on its UPS name)
    };
    static constexpr int KindCount = int(Kind::StageShutdown) + 1;

    enum class TestResult
    {
        Passed,
        Failed,      // the battery ran low or the UPS reported a fault during it
        Interrupted, // mains failed during it
    };

    Kind kind = Kind::Online;
    QDateTime at;
    QString upsName;
    // The last status reply's measurements (UpsReading's order) while the UPS answers; none
    // once the link is lost.
    std::array<std::optional<float>, UpsReading::MeasurementCount> readings{};
    // Seconds before the protection shutdown while the countdown runs.
    std::optional<int> secondsLeft;
    // PowerOffRefused: by what.
    QString refusal;
    // SelfTestResult.
    TestResult testResult = TestResult::Passed;
    // ShutdownAhead: when the scheduled shutdown comes.
    QDateTime scheduledAt;
    // BatteryReplace, BatteryWarning: what is told, in the language of the moment.
    QString detail;
    // StageShutdown: the stage's name, as [NetworkStages] has it.
    QString stage;
    // In the user's language at the moment of the event.
    QString title;
    QString message;

    // "on-battery": the name of [Events] On= and of KESTREL_EVENT.
    static QString nameOf(Kind kind);
    static std::optional<Kind> kindNamed(QStringView name);
    static QStringList allNames();
    // NUT's NOTIFYTYPE where NUT has one (ONBATT, COMMBAD, ...), else a word of our own in the
    // same style.
    static QString notifyTypeOf(Kind kind);
    static QString testResultName(TestResult result);
    // "input_voltage", "battery_charge", ...: a measurement of UpsReading's order as the
    // webhook's JSON names it; the command's environment has it as KESTREL_INPUT_VOLTAGE.
    static QString readingName(std::size_t measurement);

    QString name() const { return nameOf(kind); }
    QString notifyType() const { return notifyTypeOf(kind); }
    // Sets title and message from the fields above, in the current language (LanguageOffset).
    void writeTexts();
};

// An [Events] or [Webhook] On= list: the event names separated by commas or blanks; an empty
// list is every event. Names it does not know go to *unknown.
struct EventFilter
{
    std::array<bool, MonitorEvent::KindCount> on{};

    static EventFilter all();
    static EventFilter parse(const QString &list, QStringList *unknown);
    // The same, a problem for the log appended to *problems when it names an unknown event.
    static EventFilter read(const QString &list, QStringList *problems);
    bool contains(MonitorEvent::Kind kind) const { return on[std::size_t(kind)]; }
};

Q_DECLARE_METATYPE(MonitorEvent)
