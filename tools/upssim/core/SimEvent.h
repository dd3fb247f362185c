#pragma once

#include "core/UpsUnit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// One timeline event, from a script line or typed live on standard input.
struct SimEvent
{
    enum class Kind
    {
        MainsFail,
        MainsNormal,
        BatteryLow,
        BatteryNormal,
        Fault,
        FaultClear,
        Bypass,
        BypassClear,
        Silent,
        Answer,
        EveryOther,
        Split,
        Whole,
        Garbage,
        Pad,
        Pace,
        Set,
        SelfTest,
        TestMains,
        Quit,
    };

    Kind kind = Kind::Quit;
    // split: pieces and the gap between them; garbage, pad: how many bytes; self-test: seconds.
    int count = 0;
    std::chrono::milliseconds gap{0};
    // pace, test-mains: on|off
    bool on = false;
    // set FIELD VALUE
    UpsUnit::Field field = UpsUnit::Field::Vin;
    double value = 0.0;
    // The line as given, without comment, for the traffic log.
    QString text;
};

struct TimedEvent
{
    std::chrono::milliseconds at{0};
    SimEvent event;
};

struct ParsedEvent
{
    std::optional<SimEvent> event; // empty for a blank or comment-only line
    QString error;                 // set when the line is not an event
};

struct ParsedScript
{
    QList<TimedEvent> events; // in time order; equal times keep the file's order
    QString error;            // "<name>:<line>: <reason>" for the first bad line
};

constexpr int DefaultGarbageBytes = 32;
constexpr int DefaultSelfTestSeconds = 10;
constexpr std::chrono::milliseconds DefaultSplitGap{50};

// "<event> [args]"; '#' starts a comment.
ParsedEvent parseEvent(QStringView line);
// One "<seconds since start> <event> [args]" per line; name is used in the error text.
ParsedScript parseScript(const QByteArray &content, const QString &name);
