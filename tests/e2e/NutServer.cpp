/*
 * Writes a private NUT configuration, runs the driver and upsd on it as child processes, and talks
 * to upsd over loopback TCP. start() picks the port, writes the files, then brings up the driver
 * and after it upsd; the port is 0 until then, so monitor(), platformSection() and the requests
 * make sense only afterwards. Requests go through converse(), which opens a new connection per
 * call: ask() sends one line on it, setForcedShutdown() a whole login.
 */
#include "NutServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// False when the file cannot be opened, written in full or restricted to its owner; an earlier
// file of that name is truncated.
bool writePrivate(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // upsd refuses files that others may read.
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// The driver and upsd switch to this user when started as root.
QString currentUser()
{
    // The effective user owns the files writePrivate() makes, so a daemon that switched to another
    // one could not read them. A uid without a passwd entry falls back to root.
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

// SIGTERM first, SIGKILL when 3 s were not enough.
void endByPid(QProcess &process)
{
    // Without this, processId() would be 0 and the kill() below would signal the test's own
    // process group.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGCONT); // a paused driver cannot end otherwise
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        // Reaps the killed process, so that its QProcess is not destroyed while it still counts as
        // running.
        process.waitForFinished(2000);
    }
}

} // namespace

// Port 0 lets the kernel choose; the probe stops listening on return, which leaves the number for
// the caller's server to bind.
quint16 NutServer::freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString NutServer::program(const char *name)
{
    const QString path = QStringLiteral("/lib/nut/") + QLatin1String(name);
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool NutServer::installed()
{
    return !program("upsd").isEmpty() && !program("nutdrv_qx").isEmpty();
}

NutServer::NutServer(const QString &upsLine, const QByteArray &instantCommands)
    : m_upsLine(upsLine), m_instantCommands(instantCommands)
{
}

// upsd goes before the driver it reads from, and both before m_dir is destroyed and removes the
// files they use.
NutServer::~NutServer()
{
    endByPid(m_upsd);
    endByPid(m_driver);
}

QString NutServer::monitor() const
{
    return QStringLiteral("%1@127.0.0.1:%2").arg(QLatin1String(UpsName)).arg(m_port);
}

QByteArray NutServer::platformSection(const QByteArray &password) const
{
    return "[Ups]\r\nMonitor=" + monitor().toUtf8() + "\r\nUser=" + User +
           "\r\nPassword=" + password + "\r\n";
}

bool NutServer::startProcess(QProcess &process, const QString &program, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three point into m_dir, so configuration, sockets and pid files stay apart from an
    // installed NUT's.
    for (const char *name : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"})
        env.insert(QLatin1String(name), m_dir.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(
        m_dir.filePath(QFileInfo(program).fileName() + QStringLiteral(".out")));
    process.start(program, args);
    // True means only that the program was launched; start() waits for readiness itself.
    return process.waitForStarted(5000);
}

bool NutServer::start()
{
    // Chosen before the files are written, because upsd.conf has to name it.
    m_port = freeLoopbackPort();
    const QByteArray user = currentUser().toUtf8();
    // The simulator reports volts per cell: the charge follows the decoder's own limits.
    const bool written =
        writePrivate(m_dir.filePath(QStringLiteral("ups.conf")),
                     QByteArray("[") + UpsName +
                         "]\n  driver = nutdrv_qx\n  protocol = megatec\n"
                         "  port = " +
                         m_upsLine.toUtf8() +
                         "\n  pollinterval = 1\n"
                         "  default.battery.voltage.high = 2.27\n"
                         "  default.battery.voltage.low = 1.72\n") &&
        writePrivate(m_dir.filePath(QStringLiteral("upsd.conf")),
                     "LISTEN 127.0.0.1 " + QByteArray::number(m_port) + "\nMAXAGE " +
                         QByteArray::number(MaxAge) + "\n") &&
        writePrivate(m_dir.filePath(QStringLiteral("upsd.users")),
                     !m_usersFile.isEmpty()
                         ? m_usersFile
                         : QByteArray("[") + User + "]\n  password = " + Password +
                               "\n  instcmds = " + m_instantCommands +
                               "\n  upsmon secondary\n[admin]\n  password = adm1n\n"
                               "  actions = SET FSD\n  instcmds = ALL\n  upsmon primary\n");
    if (!written)
        return false;
    // -F keeps the driver in the foreground, so the pid QProcess knows is the one that
    // pauseDriver() and endByPid() must signal.
    if (!startProcess(m_driver, program("nutdrv_qx"),
                      {QStringLiteral("-a"), QLatin1String(UpsName), QStringLiteral("-u"),
                       QString::fromUtf8(user), QStringLiteral("-F")}))
        return false;
    // upsd finds the driver's socket when it starts; the driver makes it once it has
    // talked to the UPS.
    const QString socket = m_dir.filePath(QStringLiteral("nutdrv_qx-") + QLatin1String(UpsName));
    // One limit for both waits: what the driver's socket takes of the 15 s is missing for upsd
    // below.
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(socket)) {
        if (deadline.hasExpired() || m_driver.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(100);
    }
    if (!startProcess(m_upsd, program("upsd"),
                      {QStringLiteral("-u"), QString::fromUtf8(user), QStringLiteral("-F")}))
        return false;
    // An ERR line or no answer means that upsd has no status from the driver yet; only a VAR line
    // ends the wait.
    while (!ask(QByteArray("GET VAR ") + UpsName + " ups.status").startsWith("VAR")) {
        if (deadline.hasExpired() || m_upsd.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(200);
    }
    return true;
}

// Needs a running driver: with none, processId() is 0, which kill() takes as the caller's process
// group.
void NutServer::pauseDriver()
{
    ::kill(pid_t(m_driver.processId()), SIGSTOP);
}

void NutServer::resumeDriver()
{
    ::kill(pid_t(m_driver.processId()), SIGCONT);
}

QByteArray NutServer::ask(const QByteArray &line) const
{
    return converse({line}).value(0);
}

// Sends a line only once the one before is answered. Text after the first newline of a read is
// dropped, so this suits requests with one-line replies.
QList<QByteArray> NutServer::converse(const QList<QByteArray> &lines) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QList<QByteArray> replies;
    if (!socket.waitForConnected(3000))
        return replies;
    for (const QByteArray &line : lines) {
        socket.write(line + '\n');
        QByteArray reply;
        while (!reply.contains('\n') && socket.waitForReadyRead(3000))
            reply += socket.readAll();
        // 3 s of silence or a closed connection ends the exchange; the list is then shorter than
        // `lines`, which callers can check.
        if (!reply.contains('\n'))
            break;
        replies.append(reply.left(reply.indexOf('\n')));
    }
    return replies;
}

bool NutServer::setForcedShutdown() const
{
    // One connection for all five, since upsd keeps a login per connection. The admin user is in
    // the users file that start() writes by default.
    const QList<QByteArray> lines{"USERNAME admin", "PASSWORD adm1n",
                                  QByteArray("LOGIN ") + UpsName, QByteArray("PRIMARY ") + UpsName,
                                  QByteArray("FSD ") + UpsName};
    const QList<QByteArray> replies = converse(lines);
    // The count comes first: all_of() alone would accept an empty or cut-off list. Replies may
    // carry more after OK, hence startsWith().
    return replies.size() == lines.size() &&
           std::all_of(replies.cbegin(), replies.cend(),
                       [](const QByteArray &reply) { return reply.startsWith("OK"); });
}
