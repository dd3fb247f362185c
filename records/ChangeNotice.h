#pragma once

#include "platform/JournalLine.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// What a peer that keeps failing and recovering tells the log: each change, but at most one line
// a minute (wallClock()), with how many changes there were since the last line. A peer that stays
// away is logged once, not at every attempt.
class ChangeNotice
{
public:
    static constexpr std::chrono::seconds Quiet{60};

    struct Line
    {
        QString text;
        Priority priority = Priority::Info;
    };

    // `problem` is what fails now, empty when the peer works; `recovered` is the line for that.
    // The line to log now, if one is due.
    std::optional<Line> note(const QString &problem, const QString &recovered);

private:
    QString m_problem;       // what fails now; empty once the peer works
    QString m_loggedProblem; // what the log says fails; empty: that it works
    QDateTime m_lastLine;    // when the log last said something of the peer
    int m_changesUnlogged = 0;
};
