#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class ShutdownSequence;

// Whether the service on this machine came or went while the desktop program runs. Alone (on
// its own UPS line), it looks at the service's socket at each tick and says so once a service
// there reads its UPS; following the service, it says so once the socket has not answered for
// LostAfterLooks ticks running (a restart of the service takes less). Once the run's own
// shutdown has begun it says nothing: that shutdown ends as it began.
//
// A look asks LIST VAR without logging in, so the service's power-off never waits for it.
class ServiceWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds Interval{5};
    static constexpr int LostAfterLooks = 2;

    ServiceWatch(QString socketPath, QString upsName, bool following,
                 const ShutdownSequence &shutdown, QObject *parent = nullptr);

    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer.isActive(); }
    // One look. A look still without an answer from the last tick counts as no service.
    void tick();

signals:
    // Alone: a service that reads its UPS answers on the socket.
    void serviceReady();
    // Following: the service is gone.
    void serviceGone();
    // The end of each look: whether a service answered, and whether it reads its UPS.
    void looked(bool answered, bool ready);

private:
    void lookAlone();
    void lookFollowing();
    void answerLine();
    void endLook(bool answered, bool ready);

    const QString m_socketPath;
    const QString m_upsName;
    const bool m_following;
    const ShutdownSequence &m_shutdown;
    QTimer m_timer;
    QLocalSocket m_socket;
    bool m_looking = false;
    int m_missed = 0;
    bool m_said = false; // the signal is raised once: the run ends on it
};
