#include "schedule/ScheduleRunner.h"

#include "common/Module1.h"
#include "common/ScheduleTables.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "platform/Clock.h"
#include "records/EventLog.h"
#include "schedule/ScheduleForms.h"
#include "upslink/UpsProtocol.h"

namespace {

constexpr int kRows = ScheduleTables::EntriesPerSchedule;

// The clock is read for every comparison, never carried from an earlier reading, so a clock
// that was set or stepped, or a machine back from suspend, is seen at once.
bool isToday(const QString &storedDate)
{
    return !storedDate.isEmpty() &&
           ScheduleForms::storedDate(storedDate) == ScheduleForms::today(wallClock().now().date());
}

bool isNow(const QString &storedTime)
{
    return !storedTime.isEmpty() &&
           ScheduleForms::storedTime(storedTime) == ScheduleForms::now(wallClock().now().time());
}

bool isWeekday(int n)
{
    return ScheduleForms::weekdayNumber(wallClock().now().date()) == n;
}

} // namespace

ScheduleRunner::ScheduleRunner(const ScheduleTables &tables, SerialLine &upsLine, QObject *parent)
    : QObject(parent), m_tables(tables), m_upsLine(&upsLine)
{
    m_timer3.setInterval(Timer3Interval);
    connect(&m_timer3, &QTimer::timeout, this, &ScheduleRunner::tick);
}

ScheduleRunner::Due ScheduleRunner::dueNow() const
{
    const ScheduleTables &t = m_tables;
    const auto enabled = [&t](int k) { return t.SchedEnable(k) == QLatin1Char('1'); };
    Due due;
    for (int n = 1; n <= kRows; ++n) {
        const int k = kRows + n;
        if (enabled(k) && isToday(t.SchedDate(n))) {
            if (isNow(t.SchedOn(k)))
                due.startup = true;
            if (isNow(t.SchedOff(k)))
                due.shutdown = true;
        }
    }
    for (int n = 1; n <= kRows; ++n) {
        if (enabled(n) && isWeekday(n)) {
            if (isNow(t.SchedOn(n)))
                due.startup = true;
            if (isNow(t.SchedOff(n)))
                due.shutdown = true;
        }
    }
    for (int n = 1; n <= kRows; ++n) {
        const int k = 2 * kRows + n;
        if (enabled(k) && isToday(t.SchedDate(kRows + n)) && isNow(t.SchedOn(k)))
            due.selfTest = true;
    }
    return due;
}

void ScheduleRunner::tick()
{
    const Due due = dueNow();
    if (due.selfTest)
        send("TL");
    if (due.startup) {
        WriteLog(LoadText(TextStartupDue));
        send("C");
    }
    // Last: the sequence stops this timer and blocks while the applications close.
    if (due.shutdown)
        emit shutdownDue();
}

void ScheduleRunner::send(const char *command)
{
    // A line that is not open takes nothing; the tick goes on.
    if (m_upsLine)
        UpsProtocol::send(*m_upsLine, QString::fromLatin1(command));
}

void ScheduleRunner::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer3, enabled);
}
