#include "records/ChangeNotice.h"

#include "platform/Clock.h"

std::optional<ChangeNotice::Line> ChangeNotice::note(const QString &problem,
                                                     const QString &recovered)
{
    if (problem != m_problem) {
        m_problem = problem;
        ++m_changesUnlogged;
    }
    if (m_problem == m_loggedProblem)
        return std::nullopt;
    // The change is written at the first attempt after the quiet minute that still finds it. A
    // clock set back ends the wait.
    const QDateTime now = wallClock().now();
    const qint64 since = m_lastLine.isValid() ? m_lastLine.secsTo(now) : -1;
    if (since >= 0 && since < Quiet.count())
        return std::nullopt;
    Line line{problem.isEmpty() ? recovered : problem,
              problem.isEmpty() ? Priority::Info : Priority::Warning};
    if (m_changesUnlogged > 1)
        line.text += QStringLiteral(" (%1 changes since %2)")
                         .arg(m_changesUnlogged)
                         .arg(m_lastLine.toString(QStringLiteral("HH:mm:ss")));
    m_loggedProblem = m_problem;
    m_lastLine = now;
    m_changesUnlogged = 0;
    return line;
}
