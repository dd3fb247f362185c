#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

class Clock;

// The faults of an event command or a webhook, which can repeat at every event, written to
// System.log and the journal at most once a minute: the first at once, those within the minute
// after it counted and told with the next line written.
class EventFailureLog
{
public:
    static constexpr std::chrono::seconds Quiet{60};

    explicit EventFailureLog(const Clock &clock) : m_clock(clock) {}

    void failed(const QString &text);
    // Written only after a failure: the thing works again.
    void recovered(const QString &text);
    bool failing() const { return m_failing; }

private:
    QString withHeld(const QString &text);

    const Clock &m_clock;
    QDateTime m_lastWritten;
    int m_held = 0;
    bool m_failing = false;
};
