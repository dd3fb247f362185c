#pragma once

#include "platform/LogindCall.h"
#include "platform/SessionEnd.h"

#include <QByteArray>

#include <chrono>

// The session end through logind on the system bus: the session of this process
// (GetSessionByPID), else the one XDG_SESSION_ID names; a user may end a session of their own
// without a password. Each of the two calls has the limit of its own.
class DBusSessionEnd final : public SessionEnd
{
    Q_OBJECT
public:
    explicit DBusSessionEnd(std::chrono::milliseconds callLimit = LogindCall::CallLimit,
                            QObject *parent = nullptr);

    void endSession() override;

private:
    void sessionFound(const LogindClient::Reply &session);

    LogindCall m_lookup;
    LogindCall m_end;
    QByteArray m_sessionPath; // the session Terminate goes to
};
