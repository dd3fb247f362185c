#pragma once

#include <QList>
#include <QString>

#include <chrono>

// What the simulated modem answers to one dial command, and after how long.
struct DialPlan
{
    enum class Result
    {
        Ok,         // OK: the call went through
        Busy,       // BUSY, then OK: the pair a dialer takes for a busy line
        BusyOnly,   // BUSY alone
        NoCarrier,  // NO CARRIER
        NoDialtone, // NO DIALTONE
        NoAnswer,   // NO ANSWER, by default after DefaultNoAnswerDelay
        Silent,     // no result at all
    };

    static constexpr std::chrono::milliseconds DefaultNoAnswerDelay{5000};

    Result result = Result::Ok;
    std::chrono::milliseconds delay{0};

    // The words of the --results option: ok, busy, busy-only, no-carrier, no-dialtone,
    // no-answer, silent.
    static QString word(Result result);

    friend bool operator==(const DialPlan &, const DialPlan &) = default;
};

struct ParsedPlans
{
    QList<DialPlan> plans;
    QString error; // empty when the text was good
};

// "word[@seconds],...", one entry per dial in order, for example "busy,no-answer@2.5,ok".
// Seconds may have a fraction, with "." as the decimal point, 0 to 3600.
ParsedPlans parseDialPlans(const QString &text);
