#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QList>
#include <QObject>

// logind's sessions as far as a desktop program ends its own: every process is in one session,
// whose Terminate is recorded (with its time) and ends nothing. Registered on a bus of the test's
// own, which the program takes for its system bus (DBUS_SYSTEM_BUS_ADDRESS).
class FakeLogindSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    QList<qint64> terminated; // msecs since the epoch

public slots:
    void Terminate() { terminated << QDateTime::currentMSecsSinceEpoch(); }
};

class FakeLogindSessions : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    static inline const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

    bool registerOn(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerObject(SessionPath, &session, QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    FakeLogindSession session;
    QList<uint> askedForPids;
    // False: no process is in a session, as for one the user's service manager started.
    bool inSession = true;

public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        askedForPids << pid;
        if (!inSession) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID %1 does not belong to any known session").arg(pid));
            return {};
        }
        return QDBusObjectPath(SessionPath);
    }
};
