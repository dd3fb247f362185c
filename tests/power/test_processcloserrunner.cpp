/*
 * Runs small shell scripts as the closer program and checks what the runner reports about them. A
 * script leaves side files next to itself, named after its own path, from which a case reads what
 * the closer was told and how often it ran. A case sets up its signal spies before start(), then
 * waits for ended, whose arguments are the kind of end and a detail text. The runner does not kill
 * a closer that outlasts its limit, so cases that provoke this end the process themselves.
 */
#include "power/ProcessCloserRunner.h"
#include "support/FileBytes.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <memory>

#include <signal.h>

using namespace std::chrono_literals;
using End = CloserRunner::End;

namespace {

// Signal 0 delivers nothing and just asks whether the process can be signalled. The check for a
// positive id matters because kill takes 0 and negative numbers as process groups. A process that
// has ended but has not been reaped still counts as existing.
bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestProcessCloserRunner : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before every row, so side files from one run cannot be mistaken for those
    // of the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void endsWhenTheCloserEnds()
    {
        // `cat` ends only at the end of its input: a closer given an open pipe would hang.
        // An installed closer learns the monitor's program folder from its environment.
        const QString closer = writeShellScript(
            m_dir->filePath(QStringLiteral("exit.exe")),
            "echo \"$# arguments for $KESTREL_PROGRAM_FOLDER\" > \"$0.ran\"\ncat\necho done\n");
        // No limit is given, so this case runs with the runner's default one.
        ProcessCloserRunner runner(closer);
        runner.setProgramFolder(QStringLiteral("/home/user/.local/share/kestrel-monitor"));
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].value<End>(), End::Finished);
        QCOMPARE(readAll(closer + QStringLiteral(".ran")),
                 QByteArray("0 arguments for /home/user/.local/share/kestrel-monitor\n"));
        // The id goes back to 0 once the closer has ended; other cases wait for that to know that
        // a closer is gone.
        QCOMPARE(runner.processId(), 0);
    }

    void applicationsLeftOpenAreLoggedByTitle_data()
    {
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("closer ends") << false;
        QTest::newRow("closer still running at the limit") << true;
    }

    // The closer is told the monitor's wait and names what it could not close on its output,
    // among other lines, in pieces; each title is logged, the Chinese one in GBK.
    void applicationsLeftOpenAreLoggedByTitle()
    {
        // Both rows expect the same titles and log lines, so output that came before the limit
        // counts even when the closer does not finish.
        QFETCH(bool, timesOut);
        TempProgramFolder folder;
        // The second still-open line is cut in the middle of its keyword, with a pause between the
        // halves, so the runner has to hold an unfinished line until the rest arrives. The octal
        // bytes are the title in UTF-8. The exec puts sleep in the shell's place, so a signal to
        // the closer's id reaches sleep itself.
        const QString closer =
            writeShellScript(m_dir->filePath(QStringLiteral("exit.exe")),
                             "echo \"$KESTREL_CLOSER_WAIT_MS\" > \"$0.wait\"\n"
                             "printf 'still-open notes.txt - Editor\\nsomething else\\nstill-op'\n"
                             "sleep 0.2\n"
                             "printf 'en \\346\\212\\245\\345\\221\\212\\n'\n" +
                                 QByteArray(timesOut ? "exec sleep 600\n" : "exit 0\n"));
        // The script sees the same limit in milliseconds: 2 s arrives as 2000 and 1 h as 3600000.
        // The long one keeps the limit out of the row where the closer ends by itself.
        ProcessCloserRunner runner(closer, timesOut ? 2s : 1h);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        QVERIFY(ended.wait(10000));
        QCOMPARE(ended[0][0].value<End>(), timesOut ? End::TimedOut : End::Finished);
        QCOMPARE(readAll(closer + QStringLiteral(".wait")),
                 timesOut ? QByteArray("2000\n") : QByteArray("3600000\n"));
        const QStringList titles{QStringLiteral("notes.txt - Editor"),
                                 QStringLiteral(u"\u62a5\u544a")};
        // The line "something else" has no still-open keyword and must not turn up as a title.
        QCOMPARE(runner.applicationsLeftOpen(), titles);
        const QByteArray log = readAll(folder.filePath(QStringLiteral("System.log")));
        QVERIFY2(log.contains(" Application still open at shutdown: notes.txt - Editor\"\r\n"),
                 log.constData());
        QVERIFY2(log.contains(" Application still open at shutdown: \xb1\xa8\xb8\xe6\"\r\n"),
                 log.constData());
        if (timesOut) {
            // After the limit the closer is still running with its id known, so the case stops it
            // here; otherwise the sleep would go on for ten minutes.
            const qint64 pid = runner.processId();
            ::kill(pid_t(pid), SIGTERM);
            QTRY_COMPARE_WITH_TIMEOUT(runner.processId(), 0, 10000);
        }
    }

    // Whom the closer waits for reaches the runner while it waits, before its end.
    void theWindowsWaitedForArePassedOnAsTheyCome()
    {
        // Titles on one line are separated by tabs. The second line is broken inside a title, and
        // the closer then stays alive until the release file appears, so the first checks are made
        // while it is surely still waiting.
        const QString closer = writeShellScript(
            m_dir->filePath(QStringLiteral("exit.exe")),
            "printf 'waiting-for *Untitled 1 - Mousepad\\tTerminal\\nwaiting-for *Unt'\n"
            "sleep 0.2\n"
            "printf 'itled 1 - Mousepad\\n'\n"
            "while [ ! -e \"$0.release\" ]; do sleep 0.05; done\n"
            "printf 'waiting-for\\n'\n");
        ProcessCloserRunner runner(closer, 1h);
        QSignalSpy waiting(&runner, &CloserRunner::waitingFor);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        // Two signals, not three: the half line is not passed on before its end has come.
        QTRY_COMPARE_WITH_TIMEOUT(waiting.size(), 2, 10000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(
            waiting[0][0].toStringList(),
            (QStringList{QStringLiteral("*Untitled 1 - Mousepad"), QStringLiteral("Terminal")}));
        QCOMPARE(waiting[1][0].toStringList(),
                 QStringList{QStringLiteral("*Untitled 1 - Mousepad")});
        // Opening for writing creates the file, which is all the script's loop looks for.
        QVERIFY(QFile(closer + QStringLiteral(".release")).open(QIODevice::WriteOnly));
        QVERIFY(ended.wait(10000));
        QCOMPARE(waiting.size(), 3);
        // The bare keyword carries no titles and arrives as an empty list: nobody is being waited
        // for any more.
        QCOMPARE(waiting[2][0].toStringList(), QStringList());
        QVERIFY(runner.applicationsLeftOpen().isEmpty());
    }

    void reportsAMissingOrUnstartableCloserAtOnce_data()
    {
        QTest::addColumn<bool>("exists");
        // Being optional changes the outcome just for a missing file.
        QTest::addColumn<bool>("optional");
        QTest::addColumn<End>("end");
        QTest::newRow("missing") << false << false << End::NotStarted;
        QTest::newRow("not executable") << true << false << End::NotStarted;
        QTest::newRow("optional, missing") << false << true << End::NotInstalled;
        // A file that is there but cannot run is a fault all the same.
        QTest::newRow("optional, not executable") << true << true << End::NotStarted;
    }

    void reportsAMissingOrUnstartableCloserAtOnce()
    {
        QFETCH(bool, exists);
        QFETCH(bool, optional);
        QFETCH(End, end);
        QString closer = m_dir->filePath(QStringLiteral("exit.exe"));
        // The last argument leaves the script without execute permission; when `exists` is false,
        // the path points at nothing.
        if (exists)
            closer =
                writeShellScript(m_dir->filePath(QStringLiteral("exit.exe")), "exit 0\n", false);
        // The limit would fail the test's own timeout if the runner waited it out.
        ProcessCloserRunner runner(closer, 1h);
        runner.setOptional(optional);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        // The report may already come from inside start(). QSignalSpy::wait would then sit waiting
        // for a further signal, so the count is polled instead.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(ended[0][0].value<End>(), end);
        const QString detail = ended[0][1].toString();
        // For a closer that is not installed the detail is the bare path. For a failed start it is
        // the path, a colon and a space, and then a reason, which the size check requires not to
        // be empty.
        if (end == End::NotInstalled) {
            QCOMPARE(detail, closer);
        } else {
            QVERIFY2(detail.startsWith(closer + QStringLiteral(": ")), qPrintable(detail));
            QVERIFY2(detail.size() > closer.size() + 2, qPrintable(detail));
        }
        // Nothing more comes: no second report when the limit would have passed.
        QTest::qWait(0);
        QCOMPARE(ended.size(), 1);
    }

    void leavesACloserRunningPastItsLimit()
    {
        const QString closer =
            writeShellScript(m_dir->filePath(QStringLiteral("exit.exe")), "exec sleep 600\n");
        // The limit is given in milliseconds but reported in seconds, so 50 ms reads as 0.05 s.
        ProcessCloserRunner runner(closer, 50ms);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        QVERIFY(ended.wait(10000));
        QCOMPARE(ended[0][0].value<End>(), End::TimedOut);
        QCOMPARE(ended[0][1].toString(), QStringLiteral("still running after 0.05 s"));
        const qint64 pid = runner.processId();
        QVERIFY(processExists(pid));

        // Its own end later is not a second report.
        ::kill(pid_t(pid), SIGTERM);
        // An id of 0 means the runner has noticed the exit, so a second report would have been
        // counted by now.
        QTRY_COMPARE_WITH_TIMEOUT(runner.processId(), 0, 10000);
        QCOMPARE(ended.size(), 1);
    }

    // A shutdown called off (mains back after a refused power-off) and begun again later.
    void aLaterStartRunsTheCloserAgain()
    {
        // Each run adds a line to the .runs file, which counts the starts. The .hang file, when
        // present, makes a run outlast the limit.
        const QString closer = writeShellScript(m_dir->filePath(QStringLiteral("exit.exe")),
                                                "echo ran >> \"$0.runs\"\n"
                                                "[ -e \"$0.hang\" ] && exec sleep 600\n"
                                                "echo still-open Editor\n");
        ProcessCloserRunner runner(closer, 500ms);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();
        QVERIFY(ended.wait(10000));
        runner.start();
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 2);
        QCOMPARE(ended[1][0].value<End>(), End::Finished);
        // The list is begun afresh at each start: two runs that each name Editor leave one entry,
        // not two.
        QCOMPARE(runner.applicationsLeftOpen(), QStringList{QStringLiteral("Editor")});
        QCOMPARE(readAll(closer + QStringLiteral(".runs")), QByteArray("ran\nran\n"));

        // One still at work from the last time is not started a second time.
        QVERIFY(writeFileBytes(closer + QStringLiteral(".hang"), ""));
        runner.start();
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended[2][0].value<End>(), End::TimedOut);
        const qint64 pid = runner.processId();
        QVERIFY(processExists(pid));
        // The refusal is reported within start() itself, as the count is checked without waiting.
        // The .runs file stays at three lines, so no fourth closer was launched.
        runner.start();
        QCOMPARE(ended.size(), 4);
        QCOMPARE(ended[3][0].value<End>(), End::TimedOut);
        QCOMPARE(ended[3][1].toString(), QStringLiteral("still running from the last shutdown"));
        QCOMPARE(readAll(closer + QStringLiteral(".runs")), QByteArray("ran\nran\nran\n"));
        ::kill(pid_t(pid), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(runner.processId(), 0, 10000);
    }

    void closerOutlivesTheRunner()
    {
        const QString closer =
            writeShellScript(m_dir->filePath(QStringLiteral("exit.exe")), "exec sleep 600\n");
        auto runner = std::make_unique<ProcessCloserRunner>(closer, 1h);
        runner->start();
        // The id has to be read before the runner goes, since nothing else here knows which
        // process to look for.
        QTRY_VERIFY_WITH_TIMEOUT(runner->processId() > 0, 10000);
        const qint64 pid = runner->processId();

        // Destroying a QProcess kills its process, so the runner has to let go of it first for the
        // closer to live on.
        runner.reset();

        QVERIFY(processExists(pid));
        ::kill(pid_t(pid), SIGTERM);
        // Reaped by the process object the runner let go of.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
    }

private:
    static QByteArray readAll(const QString &path) { return readFileBytes(path); }

    std::unique_ptr<QTemporaryDir> m_dir; // fresh for each case
};

QTEST_GUILESS_MAIN(TestProcessCloserRunner)
#include "test_processcloserrunner.moc"
