/*
 * Turns the three schedules into UPS commands and signals by comparing their stored texts with the
 * clock. dueAt() only collects matches into a Due and acts on nothing, so tick() can run it twice:
 * on the live clock for what is due now, and on a time moved ahead for the notice of a coming
 * shutdown. tick() acts in a fixed order, self-test, start-up, shutdown, and a shutdown that is
 * due ends the tick before the look ahead.
 */
#include "schedule/ScheduleRunner.h"

#include "common/Module1.h"
#include "common/ScheduleTables.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "platform/Clock.h"
#include "records/EventLog.h"
#include "schedule/ScheduleForms.h"
#include "upslink/UpsCommandSink.h"

#include <algorithm>

namespace {

constexpr int kRows = ScheduleTables::EntriesPerSchedule;

// Text that is no valid date comes back from storedDate() unchanged and can equal no yyyy-MM-dd,
// so such an entry just does not match.
bool isToday(const QString &storedDate, const QDateTime &now)
{
    return !storedDate.isEmpty() &&
           ScheduleForms::storedDate(storedDate) == ScheduleForms::today(now.date());
}

bool isNow(const QString &storedTime, const QDateTime &now)
{
    return !storedTime.isEmpty() &&
           ScheduleForms::storedTime(storedTime) == ScheduleForms::now(now.time());
}

bool isWeekday(int n, const QDateTime &now)
{
    return ScheduleForms::weekdayNumber(now.date()) == n;
}

// The clock is read for every comparison, never carried from an earlier reading, so a clock
// that was set or stepped, or a machine back from suspend, is seen at once.
QDateTime readClock()
{
    return wallClock().now();
}

} // namespace

ScheduleRunner::ScheduleRunner(const ScheduleTables &tables, UpsCommandSink &ups, QObject *parent)
    : QObject(parent), m_tables(tables), m_ups(ups)
{
    m_timer3.setInterval(Timer3Interval);
    tickOnWholeSeconds(m_timer3);
    connect(&m_timer3, &QTimer::timeout, this, &ScheduleRunner::tick);
}

template <class Now> ScheduleRunner::Due ScheduleRunner::dueAt(Now now) const
{
    const ScheduleTables &t = m_tables;
    const auto enabled = [&t](int k) { return t.SchedEnable(k) == QLatin1Char('1'); };
    Due due;
    for (int n = 1; n <= kRows; ++n) {
        // With seven rows, flags and times lie at 1..7 weekly, 8..14 special days, 15..21
        // self-tests; dates start at the special days, so special row 3 has flag 10 and date 3.
        const int k = kRows + n;
        if (enabled(k) && isToday(t.SchedDate(n), now())) {
            if (isNow(t.SchedOn(k), now()))
                due.startup = true;
            if (isNow(t.SchedOff(k), now()))
                due.shutdown = true;
        }
    }
    for (int n = 1; n <= kRows; ++n) {
        if (enabled(n) && isWeekday(n, now())) {
            if (isNow(t.SchedOn(n), now()))
                due.startup = true;
            if (isNow(t.SchedOff(n), now()))
                due.shutdown = true;
        }
    }
    for (int n = 1; n <= kRows; ++n) {
        const int k = 2 * kRows + n;
        if (enabled(k) && isToday(t.SchedDate(kRows + n), now()) && isNow(t.SchedOn(k), now()))
            due.selfTest = true;
    }
    return due;
}

void ScheduleRunner::tick()
{
    const Due due = dueAt(readClock);
    // A line that is not open takes nothing; the tick goes on.
    if (due.selfTest)
        m_ups.send(UpsCommand::of(UpsCommand::Kind::DeepTest));
    if (due.startup) {
        WriteLog(LoadText(TextId::TimeToStartUps));
        m_ups.send(UpsCommand::of(UpsCommand::Kind::CancelSwitchOff));
    }
    // Last: the sequence stops this timer and blocks while the applications close.
    if (due.shutdown) {
        emit shutdownDue();
        return;
    }
    const int lead = std::max<int>(1, module1().Settings[SettingsRecord::WarnLeadMin]);
    const QDateTime ahead = wallClock().now().addSecs(60 * lead);
    // At 17:25:40 with a lead of 5, ahead is 17:30:40; it matches a stored 17:30 and is announced
    // as 17:30:00. The date moves too, across midnight.
    if (dueAt([&ahead] { return ahead; }).shutdown) {
        const QTime t = ahead.time();
        emit shutdownAhead(ahead.addMSecs(-(t.second() * 1000 + t.msec())));
    }
}

void ScheduleRunner::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer3, enabled);
}
