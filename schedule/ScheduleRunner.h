#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>

class UpsCommandSink;
struct ScheduleTables;

// Compares the schedules with the clock every 5 s (`Timer3`) and carries out what is due.
// Keeps nothing from one tick to the next: during the whole minute in which a time matches,
// every tick acts again.
class ScheduleRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer3Interval{5000};

    ScheduleRunner(const ScheduleTables &tables, UpsCommandSink &ups, QObject *parent = nullptr);

    void tick(); // Timer3 tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer3.isActive(); }
    std::chrono::milliseconds timerInterval() const { return m_timer3.intervalAsDuration(); }

signals:
    // A scheduled shutdown time has come: the shutdown sequence in its scheduled form, which
    // logs text 40 and writes the day record with code 0 itself. Raised last in the tick.
    void shutdownDue();
    // A scheduled shutdown comes at `when`, WarnLeadMin minutes from now (at least one): for
    // the desktop's notice. Raised at each tick of the minute before which it is announced;
    // what is due now does not depend on it.
    void shutdownAhead(const QDateTime &when);

private:
    struct Due
    {
        bool startup = false;
        bool shutdown = false;
        bool selfTest = false;
    };

    // What is due at the time `now` gives, read afresh for each comparison.
    template <class Now> Due dueAt(Now now) const;

    const ScheduleTables &m_tables;
    UpsCommandSink &m_ups;
    QTimer m_timer3;
};
