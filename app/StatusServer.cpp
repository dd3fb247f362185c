/*
 * Serves a text report of the main window's state over a local socket, and holds the client that
 * fetches and prints it. Both sides derive the socket's path from a hash of the program folder, so
 * they meet without further settings. The server checks the folder, listens, and writes one report
 * to each admitted connection before closing it; the client sends nothing. Each side asks the
 * kernel for the other's user id before any report is written or printed. The group set by
 * shareStatusWithGroup() is process-wide and affects the folder's mode, the socket's access and
 * who is admitted, so it has to be set before listen().
 */
#include "app/StatusServer.h"

#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/JournalLine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kQueryTimeout{3000};

// The labels a query reports, in this order.
QList<ControlName> reportedLabels()
{
    namespace C = MainControl;
    QList<ControlName> names{C::lblAc, C::lblBatt, C::lblBattIn, C::lblUps, C::lblConnect};
    for (const ControlName &value : C::Label2)
        names << value;
    for (const ControlName &info : C::Label7)
        names << info;
    names << C::Label13 << C::Label14 << C::Label15 << C::lblAlert[1] << C::lblAlert[2]
          << C::picAPC;
    return names;
}

QString colourText(ColourValue c)
{
    // Two colours go by name, the rest as #rrggbb with each part padded to two digits: parts 0,
    // 128 and 255 give #0080ff.
    if (c == ColourRed)
        return QStringLiteral("red");
    if (c == ColourBlue)
        return QStringLiteral("blue");
    return QStringLiteral("#%1%2%3")
        .arg(colourRedPart(c), 2, 16, QLatin1Char('0'))
        .arg(colourGreenPart(c), 2, 16, QLatin1Char('0'))
        .arg(colourBluePart(c), 2, 16, QLatin1Char('0'));
}

// One item a line: line breaks inside a text are shown escaped.
QString oneLine(QString text)
{
    // Backslashes go first; done last, this would double the ones the next two steps add. A line
    // break thus reads as one backslash and n, a backslash already in the text as two.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

std::optional<gid_t> &sharedGroup()
{
    // Empty until shareStatusWithGroup() fills it, which means sharing with nobody.
    static std::optional<gid_t> group;
    return group;
}

std::optional<StatusPeer> socketPeer(int socketDescriptor)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (socketDescriptor < 0 ||
        ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    StatusPeer peer{cred.uid, cred.gid, {}};
    // The supplementary groups matter only to a shared status, so they are not asked for
    // otherwise. If that call fails, the list stays empty and the user id and main group still
    // decide.
    if (sharedGroup()) {
        gid_t groups[NGROUPS_MAX];
        len = sizeof groups;
        // The kernel sets len to the bytes it filled in: 12 bytes of four-byte ids make 3 groups.
        if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups, &len) == 0)
            peer.groups = QList<gid_t>(groups, groups + len / sizeof(gid_t));
    }
    return peer;
}

bool peerAdmitted(QLocalSocket *socket)
{
    const std::optional<StatusPeer> peer = socketPeer(int(socket->socketDescriptor()));
    // A peer whose credentials cannot be read is refused.
    return peer && statusPeerAdmitted(*peer, ::geteuid(), sharedGroup());
}

QString modeText(mode_t mode)
{
    // The mask drops the file type bits and keeps the setuid, setgid and sticky ones: a folder of
    // mode 0750 gives "0750", one of mode 01777 gives "01777".
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

// Empty when `folder` is a folder itself (not a symbolic link), owned by `owner`, with `mode`, and
// in `group` when one is given.
QString folderProblem(const QString &folder, uid_t owner, mode_t mode, std::optional<gid_t> group)
{
    const QString shown = QDir::toNativeSeparators(folder);
    struct stat st
    {
    };
    // lstat() looks at the name itself; stat() would follow a link and the link test below could
    // never match.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link, not a folder of this user's").arg(shown);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(shown);
    if (st.st_uid != owner)
        return QStringLiteral("%1 belongs to user id %2, not to this user (%3)")
            .arg(shown)
            .arg(st.st_uid)
            .arg(owner);
    // An exact match, not a minimum: 0700 fails where 0750 is asked for, and so does 02750 with
    // its setgid bit.
    if ((st.st_mode & 07777) != mode)
        return QStringLiteral("%1 has mode %2; it must be %3")
            .arg(shown, modeText(st.st_mode),
                 mode == 0700 ? QStringLiteral("0700, open to its owner alone")
                              : modeText(mode) + QStringLiteral(", open to its group to read"));
    if (group && st.st_gid != *group)
        return QStringLiteral("%1 is in group id %2, not in %3")
            .arg(shown)
            .arg(st.st_gid)
            .arg(*group);
    return {};
}

// Makes the folder when missing and checks it either way: another user may have made it
// first, or it may be left from an older run with a looser mode.
QString makePrivateFolder(const QString &folder, bool inRuntime, std::optional<gid_t> group)
{
    const mode_t mode = group ? 0750 : 0700;
    const QByteArray native = QFile::encodeName(folder);
    // Making the folder and finding out whether it existed are one step, so no other process can
    // slip in between. EEXIST is no failure here: the checks below decide whether the folder found
    // will do.
    if (::mkdir(native.constData(), mode) == 0) {
        // The umask may have taken bits away.
        ::chmod(native.constData(), mode);
    } else if (errno != EEXIST) {
        return QStringLiteral("%1 cannot be made: %2")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(errno)));
    } else if (group && folderProblem(folder, ::geteuid(), 0700, std::nullopt).isEmpty()) {
        // Left by a run that shared it with nobody: ours, and opened to the group now.
        if (::chown(native.constData(), uid_t(-1), *group) == 0)
            ::chmod(native.constData(), mode);
    }
    // A query of the service's own user finds the folder the service shared.
    if (!group && inRuntime && folderProblem(folder, ::geteuid(), 0750, std::nullopt).isEmpty())
        return {};
    // The results of chmod() and chown() above are not looked at, because owner, mode and group
    // are read back here and a change that did not take shows up as a problem.
    return folderProblem(folder, ::geteuid(), mode, group);
}

// Prints the report of the server at `socketPath`, which must run as `serverUid`.
int queryStatus(const QString &socketPath, uid_t serverUid, const QString &programFolder)
{
    QLocalSocket socket;
    // Read-only is enough: the server writes its report on connection, without waiting for a
    // request.
    socket.connectToServer(socketPath, QIODevice::ReadOnly);
    if (!socket.waitForConnected(int(kQueryTimeout.count()))) {
        writeJournalLine(Priority::Err, QStringLiteral("no running instance for %1")
                                            .arg(QDir::toNativeSeparators(programFolder)));
        return 1;
    }
    // Nothing is printed before we know that the answer comes from one of our own processes.
    const std::optional<uid_t> server = socketPeerUid(int(socket.socketDescriptor()));
    // An empty optional differs from any user id, so a server whose user cannot be read is turned
    // down too.
    if (server != serverUid) {
        const QString who =
            server ? QStringLiteral("user id %1").arg(*server) : QStringLiteral("an unknown user");
        writeJournalLine(Priority::Err,
                         QStringLiteral("%1 is served by %2, not by user id %3; not reading it")
                             .arg(QDir::toNativeSeparators(socketPath), who)
                             .arg(serverUid));
        return 1;
    }
    QByteArray report;
    // The server closes the connection after its report, which ends the loop once the buffer is
    // empty as well.
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        // The timeout applies to each wait for more data, not to the whole report. A wait that
        // fails ends the reading, and what has arrived by then is still printed.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(kQueryTimeout.count())))
            break;
        report += socket.readAll();
    }
    report += socket.readAll();
    if (report.isEmpty()) {
        writeJournalLine(Priority::Err, QStringLiteral("the running instance gave no answer"));
        return 1;
    }
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    return 0;
}

// The socket's hash-named file within the status folder, for the same program folder the
// server hashed.
QString socketName(const QString &programFolder)
{
    // Resolving links gives the same name for a folder and for a link to it. canonicalFilePath()
    // is empty for a folder that does not exist, and the cleaned absolute path stands in.
    const QString canonical = QFileInfo(programFolder).canonicalFilePath().isEmpty()
                                  ? QDir::cleanPath(QDir(programFolder).absolutePath())
                                  : QFileInfo(programFolder).canonicalFilePath();
    // Sixteen hex digits are the first 8 bytes of the hash. The name stays short because a Unix
    // socket address has room for only about a hundred bytes of path.
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace

bool isOurRuntimeFolder(const QString &folder)
{
    struct stat st
    {
    };
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // 022 is the write bit of group and others: 0755 passes, 0775 does not. Reading by others is
    // allowed, as the status folder inside has its own stricter mode.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

QString privateFolderProblem(const QString &folder, uid_t owner)
{
    return folderProblem(folder, owner, 0700, std::nullopt);
}

void shareStatusWithGroup(gid_t group)
{
    sharedGroup() = group;
}

bool statusPeerAdmitted(const StatusPeer &peer, uid_t serverUid, std::optional<gid_t> sharedGroup)
{
    // The server's own user passes before any group is considered, so it is admitted with or
    // without sharing.
    if (peer.uid == serverUid)
        return true;
    if (!sharedGroup)
        return false;
    // With group 980 shared, a peer of main group 1000 and supplementary groups 1000 and 980 is
    // admitted. Root needs no membership, but gets this far only when a group is set.
    return peer.uid == 0 || peer.gid == *sharedGroup || peer.groups.contains(*sharedGroup);
}

std::optional<uid_t> socketPeerUid(int socketDescriptor)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // A socket that is not connected has the descriptor -1, which gives no user id rather than a
    // call on it.
    if (socketDescriptor < 0 ||
        ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

StatusSocketPlace statusSocketPlace(const QString &programFolder)
{
    const QString hash = socketName(programFolder);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool inRuntime = isOurRuntimeFolder(runtime);
    const QString folder =
        inRuntime ? runtime + QStringLiteral("/kestrel-monitor")
                  : QStringLiteral("%1/kestrel-monitor-%2").arg(QDir::tempPath()).arg(::geteuid());
    // Both paths are filled in even when the folder is refused, so a caller has to look at error
    // before using them.
    StatusSocketPlace place;
    place.path = QStringLiteral("%1/%2.sock").arg(folder, hash);
    place.lockPath = QStringLiteral("%1/%2.lock").arg(folder, hash);
    // Shared only in a runtime folder of ours: the temporary folder's is every run's of this user.
    place.error = makePrivateFolder(folder, inRuntime, inRuntime ? sharedGroup() : std::nullopt);
    return place;
}

QString statusSocketPath(const QString &programFolder)
{
    // Drops the folder's error, and still makes the folder when it is missing.
    return statusSocketPlace(programFolder).path;
}

QString statusReport(const MainState &state, const QStringList &extra)
{
    QString out;
    const ControlModel &c = state.controls;
    for (const ControlName &control : reportedLabels()) {
        const ControlState s = c.state(control);
        const QString &name = control.toString();
        // A control gives two or three lines, for instance "X: text", "X.color: red" if it has a
        // colour, and "X.visible: 1".
        out += name + QStringLiteral(": ") + oneLine(s.text) + QLatin1Char('\n');
        if (s.hasColour)
            out += name + QStringLiteral(".color: ") + colourText(s.colour) + QLatin1Char('\n');
        out += name + QStringLiteral(".visible: ") +
               (s.visible ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    }
    for (int i = 0; i < Needles::Count; ++i)
        out += QStringLiteral("Needle(%1): %2\n").arg(i).arg(state.needles.value(i));
    // Escaped like the labels, so a line break in an extra text cannot pass for another item.
    for (const QString &line : extra)
        out += oneLine(line) + QLatin1Char('\n');
    return out;
}

StatusServer::StatusServer(const MainState &state, const QString &programFolder, QObject *parent)
    : QObject(parent), m_state(state), m_programFolder(programFolder)
{
}

StatusServer::~StatusServer()
{
    // Closing also removes the socket file, so a later query finds nothing to connect to.
    if (m_server)
        m_server->close();
}

bool StatusServer::listen()
{
    // Once the server object exists, another call reports its state and does not listen again. A
    // refused folder returns before the object is made, so that case can be tried anew.
    if (m_server)
        return m_server->isListening();
    const StatusSocketPlace place = statusSocketPlace(m_programFolder);
    m_path = place.path;
    if (!place.error.isEmpty()) {
        m_error = place.error;
        return false;
    }
    m_server = new QLocalServer(this);
    // The options take effect when listen() makes the socket, so they have to be set before it.
    m_server->setSocketOptions(sharedGroup() ? QLocalServer::UserAccessOption |
                                                   QLocalServer::GroupAccessOption
                                             : QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_path);
    connect(m_server, &QLocalServer::newConnection, this, &StatusServer::answerNewConnections);
    if (!m_server->listen(m_path)) {
        m_error =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), m_server->errorString());
        return false;
    }
    return true;
}

void StatusServer::answerNewConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the peer is judged, so that a refused socket is deleted as well when
        // abort() disconnects it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerAdmitted(socket)) {
            socket->abort();
            continue;
        }
        // Calling an empty std::function would throw, hence the test.
        QStringList extra = m_extra ? m_extra() : QStringList{};
        socket->write(statusReport(m_state, extra).toUtf8());
        // Closes only after the pending report has been written, where abort() would drop it.
        socket->disconnectFromServer();
    }
}

int runStatusQuery(const QString &programFolder)
{
    const StatusSocketPlace place = statusSocketPlace(programFolder);
    if (!place.error.isEmpty()) {
        writeJournalLine(
            Priority::Err,
            QStringLiteral("not asking through a folder others can reach: %1").arg(place.error));
        return 1;
    }
    // The path was worked out from this user's own folder, so the server has to run as this same
    // user.
    return queryStatus(place.path, ::geteuid(), programFolder);
}

int runServiceStatusQuery(const QString &programFolder, const QString &serviceRuntime)
{
    // The service's user owns its runtime folder, which nobody else may write to, and the status
    // folder in it, which its group may only read: only that user can have put a socket there.
    struct stat runtime
    {
    };
    QString problem;
    // This folder's owner is taken as the service's user further down, so its type and write bits
    // are checked first. A folder others could write to would prove nothing about who put the
    // status folder there.
    if (::lstat(QFile::encodeName(serviceRuntime).constData(), &runtime) != 0 ||
        !S_ISDIR(runtime.st_mode) || (runtime.st_mode & 022) != 0)
        problem = QStringLiteral("%1 is not a folder of the service's alone")
                      .arg(QDir::toNativeSeparators(serviceRuntime));
    const QString folder = serviceRuntime + QStringLiteral("/kestrel-monitor");
    struct stat st
    {
    };
    // Tells a caller outside the group what to do, instead of failing later to connect. A missing
    // status folder skips this and gets its message from folderProblem().
    if (problem.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 &&
        ::access(QFile::encodeName(folder).constData(), X_OK) != 0) {
        writeJournalLine(Priority::Err,
                         QStringLiteral("the service answers root and the members of its group "
                                        "(id %1) alone; ask as root, or join that group")
                             .arg(st.st_gid));
        return 1;
    }
    // The status folder must have the same owner as the folder above it and exactly mode 0750. No
    // group is asked for, since this side knows only the folder's own.
    if (problem.isEmpty())
        problem = folderProblem(folder, runtime.st_uid, 0750, std::nullopt);
    if (!problem.isEmpty()) {
        writeJournalLine(
            Priority::Err,
            QStringLiteral("not asking through a folder others can reach: %1").arg(problem));
        return 1;
    }
    // The path is put together here because statusSocketPlace() would pick, and make, a folder of
    // the caller's own.
    return queryStatus(QStringLiteral("%1/%2.sock").arg(folder, socketName(programFolder)),
                       runtime.st_uid, programFolder);
}
