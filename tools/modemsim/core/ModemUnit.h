#pragma once

#include "modemsim/core/DialPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// A Hayes-style modem as the line sees it: echo on at start, commands from "AT" to a
// carriage return, results framed CR LF, text, CR LF. Each dial command gets the next
// planned result; once the plan runs out the last entry repeats, and with no plan at all
// every dial gets OK. Time moves only through advance(), so tests run it in simulated time.
class ModemUnit
{
public:
    // A run this long without a carriage return is noise; it is dropped.
    static constexpr qsizetype MaxCommandBytes = 256;

    struct Exchange
    {
        QByteArray echo;      // goes out first
        QByteArray received;  // a whole command, terminator and any line feed included;
                              // empty when the bytes are part of an unfinished one
        QByteArray reply;     // goes out right after the echo
        bool dropped = false; // received grew past MaxCommandBytes without a carriage return
        QString event;        // what the command did, for the log; empty when nothing notable
    };

    explicit ModemUnit(QList<DialPlan> plans = {});

    QList<Exchange> receive(const QByteArray &bytes);
    // How long until a dial's delayed result goes out; none when no result is pending.
    std::optional<std::chrono::milliseconds> pendingIn() const;
    // Moves the clock on; returns the pending result when it fell due.
    QByteArray advance(std::chrono::milliseconds step);

    bool echo() const { return m_echo; }
    int dials() const { return m_dials; }

    static QByteArray resultLine(const char *text);

private:
    void command(const QByteArray &line, Exchange *exchange);
    void dial(const QByteArray &number, Exchange *exchange);

    QList<DialPlan> m_plans;
    bool m_echo = true;
    int m_dials = 0;
    QByteArray m_pending;
    std::chrono::milliseconds m_now{0};
    struct Pending
    {
        std::chrono::milliseconds due{0};
        QByteArray bytes;
        int dial = 0;
    };
    std::optional<Pending> m_result;
};
