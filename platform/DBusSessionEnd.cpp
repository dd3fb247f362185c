/*
 * Ends the login session in two chained calls: m_lookup asks for the session of this process, and
 * its answer makes sessionFound start m_end, by object path or by session id. The answer of m_end,
 * or the lack of any session, is what raises sessionEndAnswered.
 */
#include "platform/DBusSessionEnd.h"

#include <unistd.h>

DBusSessionEnd::DBusSessionEnd(std::chrono::milliseconds callLimit, QObject *parent)
    : SessionEnd(parent), m_lookup(callLimit), m_end(callLimit)
{
    connect(&m_lookup, &LogindCall::answered, this, &DBusSessionEnd::sessionFound);
    connect(&m_end, &LogindCall::answered, this, [this](const LogindClient::Reply &ended) {
        emit sessionEndAnswered({ended.ok, ended.error});
    });
}

void DBusSessionEnd::endSession()
{
    m_lookup.start({SystemBus::LogindPath, SystemBus::LogindManager, "GetSessionByPID"}, "u",
                   uint32_t(::getpid()));
}

void DBusSessionEnd::sessionFound(const LogindClient::Reply &session)
{
    // A reply that is ok but carries no path also falls through to the environment.
    if (session.ok && !session.value.isEmpty()) {
        m_sessionPath = session.value.toUtf8();
        m_end.start({m_sessionPath.constData(), "org.freedesktop.login1.Session", "Terminate"}, "");
        return;
    }
    // Started by the user's service manager rather than inside the session: the session the
    // desktop gave it.
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    // With no id either, nothing is sent and the failure is reported from here.
    if (id.isEmpty()) {
        emit sessionEndAnswered(
            {false, QStringLiteral("not in a login session (%1)").arg(session.error)});
        return;
    }
    m_end.start({SystemBus::LogindPath, SystemBus::LogindManager, "TerminateSession"}, "s",
                id.constData());
}
