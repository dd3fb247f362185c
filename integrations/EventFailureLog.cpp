/*
 * Thins out repeated failures: failed() writes a line and opens a quiet minute, in which further
 * ones are only counted. The next line written, by failed() or recovered(), carries that count
 * through withHeld().
 */
#include "integrations/EventFailureLog.h"

#include "platform/Clock.h"
#include "records/EventLog.h"

QString EventFailureLog::withHeld(const QString &text)
{
    // Reading the count also clears it, so no failure is told twice.
    const int held = std::exchange(m_held, 0);
    if (held == 0)
        return text;
    return QStringLiteral("%1 (%2 more failure(s) not logged since %3)")
        .arg(text)
        .arg(held)
        .arg(m_lastWritten.toString(QStringLiteral("H:mm:ss")));
}

void EventFailureLog::failed(const QString &text)
{
    m_failing = true;
    const QDateTime now = m_clock.now();
    // A clock set back counts as a minute gone, so the log never falls silent for hours.
    if (m_lastWritten.isValid() && now >= m_lastWritten &&
        m_lastWritten.secsTo(now) < Quiet.count()) {
        ++m_held;
        return;
    }
    WriteLog(withHeld(text), Priority::Warning);
    m_lastWritten = now;
}

void EventFailureLog::recovered(const QString &text)
{
    if (!m_failing)
        return;
    m_failing = false;
    // Not held back by the quiet minute.
    WriteLog(withHeld(text), Priority::Info);
}
