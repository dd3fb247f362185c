#pragma once

#include "support/FakeLogindSessions.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// logind's Manager as far as the power-off and the sleep lock go, on top of its sessions: records
// each call and answers, refuses (AccessDenied) or never answers, as the test says.
class FakeLogind final : public FakeLogindSessions
{
    Q_OBJECT
public:
    enum class Answer
    {
        Reply,
        Refuse,
        Never
    };

    Answer answer = Answer::Reply;
    QString canPowerOffAnswer = QStringLiteral("yes");
    // CanHibernate, CanHybridSleep and CanSuspendThenHibernate; and how the sleep itself is
    // answered, apart from the power-off, so a refused one can fall back to it.
    QString canSleepAnswer = QStringLiteral("yes");
    Answer sleepAnswer = Answer::Reply;
    QStringList sleeps;    // "Hibernate interactive=0", one for each sleep asked for
    QStringList canSleeps; // "CanHibernate", one for each question
    // How long PowerOff takes to answer, as a logind busy with other work does.
    std::chrono::milliseconds powerOffDelay{0};
    QList<bool> powerOffs; // the interactive flag of each PowerOff
    // When set, each PowerOff also appends "<msecs since the epoch> interactive=<0|1>\n" here,
    // for a test whose thread reads it while this one answers.
    QString powerOffRecord;
    QStringList inhibitArguments;
    QStringList terminatedSessions;
    // The other end of the last lock handed out; set in the fake's thread, read in the test's.
    std::atomic<int> lockReadEnd{-1};
    // Inhibit sends PrepareForSleep(false) before its reply, which comes in on the same read.
    bool wakesBeforeTheLock = false;

    ~FakeLogind() override
    {
        if (lockReadEnd >= 0)
            ::close(lockReadEnd);
    }

public slots:
    QString CanPowerOff() { return answered() ? canPowerOffAnswer : QString(); }
    QString CanHibernate() { return canSleep("CanHibernate"); }
    QString CanHybridSleep() { return canSleep("CanHybridSleep"); }
    QString CanSuspendThenHibernate() { return canSleep("CanSuspendThenHibernate"); }
    void Hibernate(bool interactive) { sleep("Hibernate", interactive); }
    void HybridSleep(bool interactive) { sleep("HybridSleep", interactive); }
    void SuspendThenHibernate(bool interactive) { sleep("SuspendThenHibernate", interactive); }
    void PowerOff(bool interactive)
    {
        powerOffs << interactive;
        if (!powerOffRecord.isEmpty()) {
            QFile record(powerOffRecord);
            if (record.open(QIODevice::Append))
                record.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                             " interactive=" + QByteArray::number(int(interactive)) + "\n");
        }
        if (!answered() || powerOffDelay.count() == 0)
            return;
        // Answered from this thread's event loop, while the fake goes on with other calls.
        setDelayedReply(true);
        QTimer::singleShot(
            powerOffDelay, this,
            [bus = connection(), reply = message().createReply()] { bus.send(reply); });
    }
    void TerminateSession(const QString &id) { terminatedSessions << id; }
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        inhibitArguments = {what, who, why, mode};
        if (wakesBeforeTheLock) {
            QDBusMessage woken =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForSleep"));
            connection().send(woken << false);
        }
        if (!answered())
            return {};
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        lockReadEnd = ends[0];
        const QDBusUnixFileDescriptor lock(ends[1]); // a copy of its own
        ::close(ends[1]);
        return lock;
    }

private:
    QString canSleep(const char *method)
    {
        canSleeps << QLatin1String(method);
        return answered() ? canSleepAnswer : QString();
    }
    void sleep(const char *method, bool interactive)
    {
        sleeps
            << QStringLiteral("%1 interactive=%2").arg(QLatin1String(method)).arg(int(interactive));
        if (!powerOffRecord.isEmpty()) {
            QFile record(powerOffRecord);
            if (record.open(QIODevice::Append))
                record.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " " +
                             method + " interactive=" + QByteArray::number(int(interactive)) +
                             "\n");
        }
        const Answer kept = answer;
        answer = sleepAnswer;
        answered();
        answer = kept;
    }
    bool answered()
    {
        if (answer == Answer::Refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Access denied"));
        if (answer == Answer::Never)
            setDelayedReply(true);
        return answer == Answer::Reply;
    }
};

// The fake on a dbus-daemon of the test's own, which the code under test takes for the system bus.
// The fake answers in a thread of its own: the calls block the test's thread until the reply.
class LogindOnItsOwnBus
{
public:
    explicit LogindOnItsOwnBus(std::chrono::milliseconds powerOffDelay = {})
    {
        logind.powerOffDelay = powerOffDelay;
        m_thread.start();
        logind.moveToThread(&m_thread);
        logind.session.moveToThread(&m_thread);
        if (bus.isValid()) {
            connection = bus.connect(QStringLiteral("logind"));
            m_registered = logind.registerOn(connection);
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
        }
    }
    ~LogindOnItsOwnBus()
    {
        m_thread.quit();
        m_thread.wait();
    }

    bool isValid() const { return m_registered; }

    // PrepareForSleep as logind sends it.
    bool prepareForSleep(QDBusConnection from, bool goingToSleep)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        if (!from.send(signal))
            return false;
        // The daemon has routed the signal once it answers the sender's next call.
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        return from.call(ping).type() == QDBusMessage::ReplyMessage;
    }

    PrivateSessionBus bus;
    FakeLogind logind;
    QDBusConnection connection{QStringLiteral("not yet")};

private:
    QThread m_thread;
    bool m_registered = false;
};

// Whether the lock's other end sees every copy of the handed-out end closed.
inline bool hungUp(int readEnd)
{
    pollfd fd{readEnd, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP) != 0;
}
