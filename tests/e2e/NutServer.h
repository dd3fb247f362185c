#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's upsd with NUT's Q1 driver (nutdrv_qx, protocol megatec) on the UPS simulator's
// line, listening on a free loopback port, with its files in a folder of its own. Users:
// kestrel (a secondary, as the monitor logs in), admin (a primary that may set FSD).
class NutServer
{
public:
    static constexpr const char *UpsName = "kestrel";
    static constexpr const char *User = "kestrel";
    static constexpr const char *Password = "s3cret";

    // The driver and upsd from /lib/nut; empty when NUT is not installed.
    static QString program(const char *name);
    static bool installed();
    static quint16 freeLoopbackPort();

    // `instantCommands`: what the kestrel user may send, as upsd.users spells it.
    explicit NutServer(const QString &upsLine, const QByteArray &instantCommands = "ALL");
    // upsd.users as given, in place of the users above; before start().
    void useUsersFile(const QByteArray &upsdUsers) { m_usersFile = upsdUsers; }
    ~NutServer(); // ends both by their pids
    NutServer(const NutServer &) = delete;
    NutServer &operator=(const NutServer &) = delete;

    // Starts the driver and upsd and waits until upsd serves the UPS's status.
    bool start();
    // Stops and continues the driver (SIGSTOP, SIGCONT): upsd keeps its socket and finds
    // the data stale after MAXAGE.
    void pauseDriver();
    void resumeDriver();

    quint16 port() const { return m_port; }
    // "kestrel@127.0.0.1:port".
    QString monitor() const;
    // The [Ups] section of platform.ini for the monitor, with this password.
    QByteArray platformSection(const QByteArray &password = Password) const;

    // One request on a connection of its own: the reply's first line, or "" on no answer.
    QByteArray ask(const QByteArray &line) const;
    // The lines in turn on one connection: each reply's first line, as far as upsd answered.
    QList<QByteArray> converse(const QList<QByteArray> &lines) const;
    // Logs in as the primary and sets FSD; true when upsd took it.
    bool setForcedShutdown() const;
    QString folder() const { return m_dir.path(); }

    // Seconds after which upsd calls a driver's data stale.
    static constexpr int MaxAge = 4;

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &args);

    QTemporaryDir m_dir;
    QString m_upsLine;
    QByteArray m_instantCommands;
    QByteArray m_usersFile;
    quint16 m_port = 0;
    QProcess m_driver;
    QProcess m_upsd;
};
