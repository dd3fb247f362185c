/*
 * Polls a local socket on a timer and raises a single signal once the awaited change is seen. A
 * tick takes one of two paths: following, it counts looks without an answer; alone, it connects,
 * sends one LIST VAR line and judges the first line that comes back. A look begun alone ends in
 * endLook(), whether by an answer, a socket error or the next tick, and m_looking marks that one
 * is open.
 */
#include "app/ServiceWatch.h"

#include "app/ServiceFollower.h"
#include "common/TimerEnabled.h"
#include "power/ShutdownSequence.h"

#include <QFile>

#include <sys/stat.h>

ServiceWatch::ServiceWatch(QString socketPath, QString upsName, bool following,
                           const ShutdownSequence &shutdown, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_upsName(std::move(upsName)),
      m_following(following), m_shutdown(shutdown)
{
    m_timer.setInterval(Interval);
    tickOnWholeSeconds(m_timer);
    connect(&m_timer, &QTimer::timeout, this, &ServiceWatch::tick);
    connect(&m_socket, &QLocalSocket::connected, this,
            [this] { m_socket.write("LIST VAR " + m_upsName.toUtf8() + '\n'); });
    connect(&m_socket, &QLocalSocket::readyRead, this, &ServiceWatch::answerLine);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] { endLook(false, false); });
}

void ServiceWatch::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer, enabled);
}

void ServiceWatch::tick()
{
    if (m_said || shutdownBegun(m_shutdown.phase()))
        return;
    if (m_following)
        lookFollowing();
    else
        lookAlone();
}

void ServiceWatch::lookFollowing()
{
    const bool answered = ServiceFollower::answers(m_socketPath);
    // One answer sets the count back: miss, answer, miss leaves 1 and says nothing, while two
    // misses running reach LostAfterLooks.
    m_missed = answered ? 0 : m_missed + 1;
    emit looked(answered, false);
    if (m_missed >= LostAfterLooks) {
        m_said = true;
        emit serviceGone();
    }
}

void ServiceWatch::lookAlone()
{
    if (m_looking)
        endLook(false, false); // a service that does not answer within a tick reads nothing
    struct stat st
    {
    };
    // Most of the time there is no service at all: nothing to connect to.
    if (::stat(QFile::encodeName(m_socketPath).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    // Set before connecting, since a connection that fails at once can raise errorOccurred inside
    // the call, and endLook() ignores it otherwise.
    m_looking = true;
    m_socket.connectToServer(m_socketPath);
}

void ServiceWatch::answerLine()
{
    if (!m_looking || !m_socket.canReadLine())
        return;
    // DATA-STALE and the like: a service that does not read its UPS (its line busy, say).
    endLook(true, m_socket.readLine().startsWith("BEGIN LIST VAR "));
}

void ServiceWatch::endLook(bool answered, bool ready)
{
    if (!m_looking)
        return;
    // Cleared before abort(), so a signal the abort raises finds no look to end.
    m_looking = false;
    m_socket.abort();
    emit looked(answered, ready);
    if (!ready || m_said || shutdownBegun(m_shutdown.phase()))
        return;
    m_said = true;
    emit serviceReady();
}
