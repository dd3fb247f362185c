/*
 * Runs the simulator executable as a child process and checks it from outside, through its
 * terminal, standard streams, log file, symbolic link and exit code. Simulator starts the process
 * and reads the terminal's path from its first output line; LineEnd then opens that path or the
 * link to it and exchanges bytes as a monitor would. Each slot works in its own temporary
 * directory. All waits have time limits, so a silent simulator fails a test instead of hanging it.
 */
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// 47 bytes up to and including the carriage return. The eight status bits start at offset 38,
// which is where the polling loop below looks.
constexpr char IdleReply[] = "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r";

// The monitor's end of the simulated line, in raw mode.
class LineEnd
{
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK lets
    // read return at once, so all waiting is done by poll under a deadline.
    explicit LineEnd(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        // The current settings are fetched first because cfmakeraw only alters some of them.
        // Without raw mode the terminal could echo bytes, turn a carriage return into a line feed
        // and hold input back until a line is complete.
        termios mode{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(m_fd, TCSANOW, &mode);
        }
    }
    ~LineEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns the descriptor; a copy would close it a second time.
    LineEnd(const LineEnd &) = delete;
    LineEnd &operator=(const LineEnd &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void send(const QByteArray &bytes) const
    {
        // The result is not examined: bytes that were not sent show up as a missing reply when the
        // caller compares what it read.
        [[maybe_unused]] const auto written =
            ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    }
    // Up to count bytes, waiting at most two seconds for them.
    QByteArray read(qsizetype count) const
    {
        // One deadline covers the whole reply, not each piece, so a trickle of bytes cannot
        // stretch the wait. On expiry the bytes read so far are returned.
        QDeadlineTimer deadline(2s);
        QByteArray got;
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd ready{m_fd, POLLIN, 0};
            // Zero means the time ran out and a negative result may be an interrupted call; either
            // way the loop condition decides whether to go on.
            if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char chunk[256];
            // The request is capped at the bytes still wanted, so anything beyond them stays in
            // the terminal for the next read. With 40 of 47 bytes read, at most 7 are requested.
            const auto n =
                ::read(m_fd, chunk, size_t(std::min<qsizetype>(count - got.size(), 256)));
            if (n > 0)
                got.append(chunk, n);
        }
        return got;
    }
    // replyBytes should be the exact length of the reply: a larger number waits out the two
    // seconds, a smaller one leaves a tail that the next call would read first.
    QByteArray ask(const QByteArray &command, qsizetype replyBytes) const
    {
        send(command);
        return read(replyBytes);
    }

private:
    // Negative when the terminal could not be opened; isOpen and the destructor rely on that.
    int m_fd;
};

// Started simulator with its first output line (the terminal's path) read.
struct Simulator
{
    // QProcess kills a child that is still running when it is destroyed, so a slot that returns
    // early on a failed check leaves no simulator behind.
    QProcess process;
    QString path;

    // False if the process does not start or gives no path. The arguments are passed on unchanged.
    bool start(const QStringList &arguments)
    {
        process.start(QStringLiteral(KESTREL_UPSSIM_EXECUTABLE), arguments);
        if (!process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10s);
        // No event loop runs here, so output arrives through waitForReadyRead. Checking the
        // process state ends the wait early when the simulator exits without printing a line.
        while (!process.canReadLine() && !deadline.hasExpired() &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(int(deadline.remainingTime()));
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !path.isEmpty();
    }
};

// Returns the entries without their time stamps. A file that cannot be opened gives an empty list,
// and a line without a proper stamp gives a single "bad line" entry, so the caller's failure
// message shows it.
QStringList logEntries(const QString &file)
{
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList entries;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QString entry = QString::fromLatin1(line);
        if (!stamp.match(entry).hasMatch())
            return {QStringLiteral("bad line: ") + entry};
        // The stamp takes 24 characters: 10 for the date, 1 for the T, 12 for the time with
        // milliseconds, and the blank.
        entries.append(entry.mid(24));
    }
    return entries;
}

} // namespace

class TestUpssimProcess : public QObject
{
    Q_OBJECT
private slots:
    void talksOnThePseudoTerminal();
    void endsCleanly_data();
    void endsCleanly();
    void badScriptStopsAtStart();
};

void TestUpssimProcess::talksOnThePseudoTerminal()
{
    // Declared before the simulator, so the directory is removed only after the process has gone.
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("traffic.log"));
    const QString link = dir.filePath(QStringLiteral("ttyUPS"));
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--log"), logFile, QStringLiteral("--link"), link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path);

    {
        // The inner block closes this end of the line. The exchange through a second LineEnd
        // further down then shows that the simulator goes on serving after a monitor has hung up.
        LineEnd line(link);
        QVERIFY(line.isOpen());
        QCOMPARE(line.ask("Q1\r", 47), QByteArray(IdleReply));
        QCOMPARE(line.ask("ZZ9\r", 4), QByteArray("ZZ9\r"));
    }

    // A live event, then the end of standard input, which is no reason to stop.
    sim.process.write("mains-fail\n");
    QVERIFY(sim.process.waitForBytesWritten(5000));
    sim.process.closeWriteChannel();
    LineEnd reopened(sim.path);
    QByteArray reply;
    QDeadlineTimer deadline(5s);
    // Standard input and the terminal are separate channels with no order between them, so the
    // first polls may still be answered from before the event. Polling goes on until the first
    // status bit, at offset 38, turns to 1.
    do {
        reply = reopened.ask("Q1\r", 47);
    } while (reply.mid(38, 1) != "1" && !deadline.hasExpired());
    QCOMPARE(reply, QByteArray("(000.0 000.0 219.5 045 00.0 2.25 25.0 10000000\r"));

    // The log is read while the simulator is still running, so entries have to reach the file as
    // they happen and not at exit.
    const QStringList entries = logEntries(logFile);
    // Seven is the least possible: four entries for the first two exchanges, one for the event,
    // and two for the poll that saw it.
    QVERIFY2(entries.size() >= 7, qPrintable(entries.join(u'\n')));
    QCOMPARE(entries.mid(0, 4),
             (QStringList{QStringLiteral("RX Q1\\r"),
                          QStringLiteral("TX (220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\\r"),
                          QStringLiteral("RX ZZ9\\r"), QStringLiteral("TX ZZ9\\r")}));
    // Polls made before the event reached the simulator may come first.
    QVERIFY(entries.indexOf(QStringLiteral("EV mains-fail")) >= 4);
    QCOMPARE(entries.last(),
             QStringLiteral("TX (000.0 000.0 219.5 045 00.0 2.25 25.0 10000000\\r"));

    ::kill(pid_t(sim.process.processId()), SIGTERM);
    QVERIFY(sim.process.waitForFinished(10000));
    // A process ended by an unhandled SIGTERM would be reported as a crash, so this shows that the
    // signal was caught.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    // exists follows the link and would also be false for one left dangling, hence the second
    // check on the link itself.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestUpssimProcess::endsCleanly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("quit on stdin") << "stdin";
    QTest::newRow("quit in the script") << "script";
}

void TestUpssimProcess::endsCleanly()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUPS"));
    // A link left by an earlier run is replaced.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));
    QStringList arguments{QStringLiteral("--link"), link};
    // In this row nothing is sent later on; the script alone has to end the run.
    if (how == QStringLiteral("script"))
        arguments << QStringLiteral("--script")
                  << QStringLiteral(KESTREL_TEST_DATA "/upssim-quit-at-start.txt");
    Simulator sim;
    QVERIFY(sim.start(arguments));
    // The link was made pointing at "gone", so a match with the printed path proves that it was
    // replaced.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path);

    const auto pid = pid_t(sim.process.processId());
    if (how == QStringLiteral("SIGTERM"))
        ::kill(pid, SIGTERM);
    else if (how == QStringLiteral("SIGINT"))
        ::kill(pid, SIGINT);
    else if (how == QStringLiteral("stdin")) {
        sim.process.write("quit\n");
        QVERIFY(sim.process.waitForBytesWritten(5000));
    }
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestUpssimProcess::badScriptStopsAtStart()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUPS"));
    // A bare QProcess is used because Simulator::start counts a missing path line as failure, and
    // here that line must be missing.
    QProcess process;
    process.start(QStringLiteral(KESTREL_UPSSIM_EXECUTABLE),
                  {QStringLiteral("--link"), link, QStringLiteral("--script"),
                   QStringLiteral(KESTREL_TEST_DATA "/upssim-unknown-event.txt")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    // Empty output means that the script was rejected before any terminal path was announced.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY2(process.readAllStandardError().contains(
                 "upssim-unknown-event.txt:3: unknown event \"explode\""),
             "the error names the file, the line and the event");
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Gives the tests a QCoreApplication for QProcess without needing a display.
QTEST_GUILESS_MAIN(TestUpssimProcess)
#include "test_upssim_process.moc"
