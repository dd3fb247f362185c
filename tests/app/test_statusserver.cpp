// The status query: what it reports and who may ask.
#include "app/StatusServer.h"
#include "mainmodel/MainState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include "mainmodel/MainControlNames.h"
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace C = MainControl;

namespace {

// The socket's folder is chosen from XDG_RUNTIME_DIR and the temporary folder: each test
// sets both and puts them back.
class SocketFolderEnvironment
{
public:
    // The old values are read in the initialiser list, before the body changes either variable. An
    // empty runtime path means that XDG_RUNTIME_DIR is unset, not that it is set to an empty
    // string.
    SocketFolderEnvironment(const QString &tmp, const QString &runtime)
        : m_tmp(qgetenv("TMPDIR")), m_runtime(qgetenv("XDG_RUNTIME_DIR")),
          m_hadTmp(qEnvironmentVariableIsSet("TMPDIR")),
          m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(tmp));
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    ~SocketFolderEnvironment()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // flags decide between putting the value back and removing the variable again.
        m_hadTmp ? qputenv("TMPDIR", m_tmp) : qunsetenv("TMPDIR");
        m_hadRuntime ? qputenv("XDG_RUNTIME_DIR", m_runtime) : qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray m_tmp, m_runtime;
    bool m_hadTmp, m_hadRuntime;
};

// Uses lstat, so a symbolic link is judged itself and not what it points to. The mask keeps the
// permission bits with setuid, setgid and sticky. A failed lstat gives 0, so a missing folder
// cannot pass for one of mode 0700.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The fallback folder expected under the temporary folder carries the effective user id: for
// "/tmp/x" and user 1000 it is "/tmp/x/kestrel-monitor-1000".
QString tmpFolderFor(const QString &tmp)
{
    return QStringLiteral("%1/kestrel-monitor-%2").arg(tmp).arg(::geteuid());
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills the table for the slot
// named before that ending, which then runs once per row and takes its values with QFETCH.
class StatusServerTest : public QObject
{
    Q_OBJECT
private slots:
    void reportLines_data();
    void reportLines();
    void answersOnlyThroughAUserOnlySocket();
    void oneFolderOneSocket();
    void privateFolderCheck_data();
    void privateFolderCheck();
    void socketFolderIsMadeForThisUserAlone_data();
    void socketFolderIsMadeForThisUserAlone();
    void aSocketFolderOthersCanReachIsRefused();
    void peerUidIsTheServersUser();
    void aServerOfAnotherUserIsNotBelieved();
    void peersAnsweredBesidesTheServersUser_data();
    void peersAnsweredBesidesTheServersUser();
};

// Each row lists lines that must be in the report. Further lines are not checked, so a row does
// not prove that a line it leaves out is absent.
void StatusServerTest::reportLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ColourValue>("colour");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("red indicator") << "lblConnect"
                                   << "No conn" << ColourRed << true
                                   << QStringList{QStringLiteral("lblConnect: No conn"),
                                                  QStringLiteral("lblConnect.color: red"),
                                                  QStringLiteral("lblConnect.visible: 1")};
    QTest::newRow("blue state") << "lblAc"
                                << "Normal" << ColourBlue << true
                                << QStringList{QStringLiteral("lblAc: Normal"),
                                               QStringLiteral("lblAc.color: blue")};
    // A colour outside the named ones is expected as two lowercase hex digits per component, in
    // the order given: 0x12, 0xab, 0xff becomes #12abff.
    QTest::newRow("other colour as hex")
        << "Label2(3)"
        << "96" << colourValue(0x12, 0xab, 0xff) << true
        << QStringList{QStringLiteral("Label2(3): 96"), QStringLiteral("Label2(3).color: #12abff")};
    QTest::newRow("hidden warning line")
        << "lblAlert(2)"
        << "Warning!Overload!Ups and loads shall be spoiling." << ColourRed << false
        << QStringList{
               QStringLiteral("lblAlert(2): Warning!Overload!Ups and loads shall be spoiling."),
               QStringLiteral("lblAlert(2).visible: 0")};
    // The carriage return and line feed must come out as the characters \r and \n written with
    // backslashes. A raw line feed would end the line early and the rest would read as a line of
    // its own.
    QTest::newRow("line breaks stay on one line")
        << "Label7(1)"
        << "ABC\r\nDEF" << ColourBlue << true
        << QStringList{QStringLiteral("Label7(1): ABC\\r\\nDEF")};
    // A control without text still gets its line, with the space after the colon kept.
    QTest::newRow("empty text") << "lblBatt"
                                << "" << ColourBlue << true
                                << QStringList{QStringLiteral("lblBatt: ")};
}

void StatusServerTest::reportLines()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(ColourValue, colour);
    QFETCH(bool, visible);
    QFETCH(QStringList, lines);

    MainState state;
    const ControlName control(name);
    state.controls.setText(control, text);
    state.controls.setColour(control, colour);
    state.controls.setVisible(control, visible);
    // Splitting first makes the later contains() compare whole lines, so a longer line that merely
    // includes the expected text does not count.
    const QStringList report =
        statusReport(state, {QStringLiteral("CountdownSeconds: 117")}).split(u'\n');
    for (const QString &line : lines)
        QVERIFY2(report.contains(line), qPrintable(line));
    QVERIFY(report.contains(QStringLiteral("CountdownSeconds: 117")));
}

void StatusServerTest::answersOnlyThroughAUserOnlySocket()
{
    QTemporaryDir dir;
    MainState state;
    state.controls.setText(C::lblConnect, QStringLiteral("Conn"));
    StatusServer server(state, dir.path());
    QVERIFY(server.listen());

    struct stat st
    {
    };
    // st starts zeroed, and a zero mode would pass the mask test below, so stat itself must be
    // seen to succeed first.
    QCOMPARE(::stat(QFile::encodeName(server.serverPath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 077, 0u); // nobody but the owner may connect

    QLocalSocket client;
    // The client only reads: connecting is the whole question, and the report comes without a
    // request being sent.
    client.connectToServer(server.serverPath(), QIODevice::ReadOnly);
    QVERIFY(client.waitForConnected(2000));
    QByteArray answer;
    // Server and client share this thread, so the retries also run the event loop that lets the
    // server answer. The macro evaluates its expression more than once and the answer may come in
    // pieces. Adding to the same buffer keeps what earlier reads took out of the socket.
    QTRY_VERIFY((answer += client.readAll()).contains("lblConnect: Conn\n"));
    // Asking changes nothing.
    QCOMPARE(state.controls.text(C::lblConnect), QStringLiteral("Conn"));
}

void StatusServerTest::oneFolderOneSocket()
{
    QTemporaryDir a, b;
    // A trailing slash must not lead to a second socket for the same folder, or a query could miss
    // the running server.
    QCOMPARE(statusSocketPath(a.path()), statusSocketPath(a.path() + QStringLiteral("/")));
    QVERIFY(statusSocketPath(a.path()) != statusSocketPath(b.path()));
}

void StatusServerTest::privateFolderCheck_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<QString>("problem"); // a part of the message; empty when accepted
    QTest::newRow("ours, 0700") << "folder" << 0700 << false << "";
    QTest::newRow("readable by all") << "folder" << 0755 << false << "has mode 0755";
    QTest::newRow("open to the group") << "folder" << 0770 << false << "has mode 0770";
    // This mode gives group and others nothing and is still refused: the extra sticky bit is
    // enough. The message shows the mode in octal with a leading zero.
    QTest::newRow("sticky like /tmp") << "folder" << 01700 << false << "has mode 01700";
    QTest::newRow("another user's") << "folder" << 0700 << true << "belongs to user id";
    // The folder behind the link would pass by itself, so this row shows that the path is checked
    // without following it.
    QTest::newRow("link to a private folder") << "link" << 0700 << false << "symbolic link";
    QTest::newRow("a file") << "file" << 0600 << false << "is not a folder";
    QTest::newRow("missing") << "missing" << 0 << false << "No such file";
}

void StatusServerTest::privateFolderCheck()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString path = dir.filePath(QStringLiteral("checked"));
    if (kind == QStringLiteral("folder") || kind == QStringLiteral("link")) {
        QVERIFY(QDir().mkdir(kind == QStringLiteral("link") ? target : path));
        // mkdir's mode is cut by the umask, so chmod sets the row's mode exactly. For a link it is
        // the target that gets it.
        QCOMPARE(
            ::chmod(QFile::encodeName(kind == QStringLiteral("link") ? target : path).constData(),
                    mode_t(mode)),
            0);
        if (kind == QStringLiteral("link"))
            QVERIFY(QFile::link(target, path));
    } else if (kind == QStringLiteral("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Another owner without a second account: the folder is ours, the expected owner is not.
    const uid_t owner = otherOwner ? ::geteuid() + 1 : ::geteuid();
    const QString found = privateFolderProblem(path, owner);
    // Every string contains the empty string, so without this branch a row that expects acceptance
    // would also pass on a refusal.
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem) && found.contains(path), qPrintable(found));
}

void StatusServerTest::socketFolderIsMadeForThisUserAlone_data()
{
    QTest::addColumn<QString>("runtimeMode"); // "none" or the runtime folder's mode
    QTest::addColumn<bool>("underRuntime");
    QTest::newRow("no runtime folder") << "none" << false;
    QTest::newRow("private runtime folder") << "0700" << true;
    // A runtime folder that others can write to is passed over without an error, and the temporary
    // folder is used instead.
    QTest::newRow("runtime folder open to all") << "0777" << false;
}

void StatusServerTest::socketFolderIsMadeForThisUserAlone()
{
    QFETCH(QString, runtimeMode);
    QFETCH(bool, underRuntime);

    QTemporaryDir tmp, runtime, programFolder;
    // QTemporaryDir makes its folder 0700, so the open case has to be set by chmod. The row's text
    // is read as octal.
    if (runtimeMode != QStringLiteral("none"))
        QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(),
                         mode_t(runtimeMode.toInt(nullptr, 8))),
                 0);
    // Made after the temporary folders, since TMPDIR also decides where those are created. It
    // lasts to the end of the test, so the server below chooses under the same variables.
    SocketFolderEnvironment env(tmp.path(),
                                runtimeMode == QStringLiteral("none") ? QString() : runtime.path());
    // An ordinary umask could hide a folder requested with too wide a mode. The umask holds for
    // the whole process, so it is put back before any check can return from the test.
    const mode_t oldMask = ::umask(0);
    const StatusSocketPlace place = statusSocketPlace(programFolder.path());
    ::umask(oldMask);

    const QString folder = QFileInfo(place.path).path();
    QVERIFY2(place.error.isEmpty(), qPrintable(place.error));
    QCOMPARE(folder, underRuntime ? runtime.filePath(QStringLiteral("kestrel-monitor"))
                                  : tmpFolderFor(tmp.path()));
    // Made 0700 even with an empty umask.
    QCOMPARE(modeOf(folder), mode_t(0700));

    MainState state;
    // The folder exists by now, so this also shows that a folder made by an earlier call is
    // accepted and leads to the same path.
    StatusServer server(state, programFolder.path());
    QVERIFY2(server.listen(), qPrintable(server.listenError()));
    QCOMPARE(server.serverPath(), place.path);
}

void StatusServerTest::aSocketFolderOthersCanReachIsRefused()
{
    QTemporaryDir tmp, programFolder;
    SocketFolderEnvironment env(tmp.path(), QString());
    // Made first by someone else, or left open by hand: whoever can write here could put
    // their own socket at our name.
    const QString folder = tmpFolderFor(tmp.path());
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    MainState state;
    StatusServer server(state, programFolder.path());
    QVERIFY(!server.listen());
    QVERIFY2(server.listenError().contains(folder + QStringLiteral(" has mode 0777")),
             qPrintable(server.listenError()));
    // QDir::System brings sockets into the listing and QDir::Hidden names with a leading dot, so a
    // socket left behind by the refused listen() would be seen.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden |
                                 QDir::NoDotAndDotDot));
    // The query does not knock there either; the folder is left as it was.
    QCOMPARE(runStatusQuery(programFolder.path()), 1);
    QCOMPARE(modeOf(folder), mode_t(0777));
}

void StatusServerTest::peerUidIsTheServersUser()
{
    int fds[2];
    // This process makes both ends of the pair, so the peer's user is known without a second
    // account.
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    QCOMPARE(socketPeerUid(fds[0]), std::optional<uid_t>(::geteuid()));
    // What the query compares against: a server of another user does not match.
    QVERIFY(socketPeerUid(fds[0]) != std::optional<uid_t>(::geteuid() + 1));
    ::close(fds[0]);
    ::close(fds[1]);
    // A descriptor that cannot be asked gives no user at all, which cannot equal a real user id.
    QCOMPARE(socketPeerUid(-1), std::nullopt);
}

void StatusServerTest::aServerOfAnotherUserIsNotBelieved()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a server as another user");
    QTemporaryDir tmp, programFolder;
    SocketFolderEnvironment env(tmp.path(), QString());
    // Asking for the place also makes its folder, so bind() has somewhere to put the socket.
    const QByteArray path = QFile::encodeName(statusSocketPlace(programFolder.path()).path);

    // The socket sits at our name, but the process that listens on it runs as nobody.
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly smaller leaves room for the closing zero, which the zeroed addr already holds.
    QVERIFY(size_t(path.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Bound before the fork and while still root: the folder is root's with mode 0700, so the
    // child could not create the socket there after changing user. It inherits the descriptor
    // instead.
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The group is changed first, because setgid would fail once root is given up. The child
    // leaves through _exit so that it does not run the parent's cleanup, such as removing the
    // temporary folders.
    if (child == 0) {
        // The listener's credentials are taken at listen().
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(server, 1) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "L", 1);
        // The child would give a well-formed answer to anyone, so the query's failure below cannot
        // come from a missing or broken reply.
        const int client = ::accept(server, nullptr, nullptr);
        const char answer[] = "lblAc: Normal\n";
        if (client >= 0)
            (void)!::write(client, answer, sizeof answer - 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent's write end is closed by now, so if the child exits early, read() returns 0 and
    // the check fails instead of blocking.
    char c;
    // A byte once the child listens; none when it failed, which would fake a refusal.
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    ::close(ready[0]);
    ::close(server);

    QCOMPARE(runStatusQuery(programFolder.path()), 1);
    ::kill(child, SIGKILL);
    // The child may still be waiting in accept(), so it is killed first; waitpid would otherwise
    // hang. Waiting then keeps it from staying behind as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
}

void StatusServerTest::peersAnsweredBesidesTheServersUser_data()
{
    // The service runs as 120 in group 130; its administrators are root and that group.
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QList<gid_t>>("groups");
    QTest::addColumn<bool>("shared"); // the server shares its status with group 130
    QTest::addColumn<bool>("admitted");

    const QList<gid_t> none;
    const QList<gid_t> withService{27, 130};
    QTest::newRow("the server's own user") << 120u << 130u << none << true << true;
    QTest::newRow("the server's own user, nothing shared") << 120u << 120u << none << false << true;
    QTest::newRow("root") << 0u << 0u << none << true << true;
    // Root is admitted only as an administrator of a shared status. Without a shared group just
    // the server's own user gets in.
    QTest::newRow("root, nothing shared") << 0u << 0u << none << false << false;
    QTest::newRow("a member through a supplementary group")
        << 1000u << 1000u << withService << true << true;
    QTest::newRow("a member through its own group") << 1001u << 130u << none << true << true;
    QTest::newRow("a member, nothing shared") << 1000u << 1000u << withService << false << false;
    QTest::newRow("another user") << 1000u << 1000u << QList<gid_t>{27, 100} << true << false;
    // Catches a check that compares the group with the user id: 130 stands in the uid, while
    // neither the gid nor the groups hold it.
    QTest::newRow("another user whose uid is the group's number")
        << 130u << 1000u << none << true << false;
}

void StatusServerTest::peersAnsweredBesidesTheServersUser()
{
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(QList<gid_t>, groups);
    QFETCH(bool, shared);
    QFETCH(bool, admitted);
    const StatusPeer peer{uid_t(uid), gid_t(gid), groups};
    // An empty optional means nothing is shared. User 1000 with groups 27 and 130 is admitted when
    // 130 is passed and turned away when it is not.
    QCOMPARE(statusPeerAdmitted(peer, 120, shared ? std::optional<gid_t>(130) : std::nullopt),
             admitted);
}

// The .moc file has to be included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(StatusServerTest)
#include "test_statusserver.moc"
