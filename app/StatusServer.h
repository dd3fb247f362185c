#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalServer;
class MainState;

// Answers "--status" queries from the same user with what the main window
// shows. Read-only: a query changes nothing in the running instance.
class StatusServer : public QObject
{
    Q_OBJECT
public:
    // Further "NAME: value" lines, added by parts of the program that have
    // state of their own to report.
    using ExtraLines = std::function<QStringList()>;

    StatusServer(const MainState &state, const QString &programFolder, QObject *parent = nullptr);
    ~StatusServer() override;

    void setExtraLines(ExtraLines extra) { m_extra = std::move(extra); }

    // Call only while holding the single-instance lock: a leftover socket of a
    // crashed run is removed first. False, with listenError() saying why, when the
    // socket's folder is not this user's alone or the socket cannot be made.
    bool listen();
    QString serverPath() const { return m_path; }
    QString listenError() const { return m_error; }

private:
    void answerNewConnections();

    const MainState &m_state;
    QString m_programFolder;
    QString m_path;
    QString m_error;
    QLocalServer *m_server = nullptr;
    ExtraLines m_extra;
};

// Where the status socket of a program folder lives: in a folder that only this user can
// enter, so that nobody else can put a socket of theirs at the name first. The folder is
// "kestrel-monitor" under XDG_RUNTIME_DIR when that is a private folder of ours, else
// "kestrel-monitor-<uid>" in the temporary folder; it is made (mode 0700) when missing.
struct StatusSocketPlace
{
    QString path;     // the socket; the same user gets the same path for the same folder
    QString lockPath; // beside it, this user's single-instance lock for the folder
    QString error;    // why the folder cannot be trusted; empty when it can
};
StatusSocketPlace statusSocketPlace(const QString &programFolder);
// Whether `folder` can hold our private folders: a folder of this user's that nobody else may
// write to. XDG_RUNTIME_DIR is only as good as that: a leftover value pointing at a shared
// folder must not put the socket there.
bool isOurRuntimeFolder(const QString &folder);
QString statusSocketPath(const QString &programFolder);

// Empty when `folder` is a folder itself (not a symbolic link), owned by `owner`, with mode
// 0700; otherwise what is wrong with it, for the user.
QString privateFolderProblem(const QString &folder, uid_t owner);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> socketPeerUid(int socketDescriptor);

// From now on this process's status folder and socket are open to root and to the members of
// `group` too (the service's own group, for its administrators): the folder is made 0750 in that
// group, the socket group-writable, and such peers are answered. Everybody else stays out.
void shareStatusWithGroup(gid_t group);

// Who asks, as the kernel vouches for it (SO_PEERCRED, SO_PEERGROUPS).
struct StatusPeer
{
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> groups; // supplementary
};
// Whether a server running as `serverUid` answers `peer`: always its own user; root and the
// members of `sharedGroup` only when it shares its status with that group.
bool statusPeerAdmitted(const StatusPeer &peer, uid_t serverUid, std::optional<gid_t> sharedGroup);

// The report as printed: one item a line.
QString statusReport(const MainState &state, const QStringList &extra = {});

// Client side of "kestrel-monitor --status": prints the report to stdout, or a
// message to stderr and returns 1 when no instance runs for the folder, the socket's
// folder is not private, or the server runs as another user.
int runStatusQuery(const QString &programFolder);
// The same, asking a service that runs as another user and shares its status with a group of
// this user's: its socket under `serviceRuntime` (the unit's runtime folder), served by the
// owner of that folder.
int runServiceStatusQuery(const QString &programFolder, const QString &serviceRuntime);
