/*
 * Writes small shell scripts into a temporary folder, has StopStages run them as real processes
 * and checks the lines they leave in System.log. Four of the tests take that path: write the
 * scripts, call start(), wait for finished, then read the log through stageLog(). The other two
 * read a script's time limit without running it, and put the stages in front of a fake closer.
 * Every test gets a fresh program folder and stage folder, so neither scripts nor log lines carry
 * over.
 */
#include "power/StagedCloserRunner.h"
#include "power/StopStages.h"
#include "support/FakeCloserRunner.h"
#include "support/FileBytes.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Signal 0 delivers nothing and only asks whether the process can be signalled. Zero and negative
// pids are ruled out because kill() takes them as process groups. A process that has ended but is
// not yet reaped still counts as existing, so a caller waiting for an end has to poll.
bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The stop stages' lines of System.log, without their times.
QStringList stageLog(const TempProgramFolder &folder)
{
    QStringList lines;
    const QByteArray log = readFileBytes(folder.filePath(QStringLiteral("System.log")));
    for (const QByteArray &record : log.split('\r')) {
        // Cutting at the marker drops whatever stands before it in the record, the time included.
        // Quotes are removed throughout, so those in a stage's own output would be lost as well.
        const qsizetype at = record.indexOf("Stop stage");
        if (at >= 0)
            lines << QString::fromUtf8(record.mid(at)).remove(u'"').trimmed();
    }
    return lines;
}

} // namespace

class TestStopStages : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        m_stages = std::make_unique<QTemporaryDir>();
    }

    void theStagesRunInNameOrderWithTheirOutputLogged()
    {
        const QString dir = m_stages->path();
        // Written before 10-vms on purpose: the order expected below can come only from the names,
        // not from the order of creation.
        writeShellScript(dir + QStringLiteral("/20-containers"), "echo stopping containers\n");
        // cat returns only at the end of its input, so this stage would hang until its limit if
        // its standard input were left open. With no input the line is just "no input:".
        writeShellScript(dir + QStringLiteral("/10-vms"),
                         "# timeout=120\necho \"guest one down\"\necho 'no input:' $(cat)\n");
        writeShellScript(dir + QStringLiteral("/30-unmount"), "echo never\n", false);
        // Shipped examples, hidden files and package leftovers never run.
        writeShellScript(dir + QStringLiteral("/40-nfs.example"), "echo example\n");
        writeShellScript(dir + QStringLiteral("/50-old~"), "echo backup\n");
        writeShellScript(dir + QStringLiteral("/.60-hidden"), "echo hidden\n");
        writeShellScript(dir + QStringLiteral("/70-x.dpkg-old"), "echo dpkg\n");
        writeShellScript(dir + QStringLiteral("/80-failing"), "echo trying; exit 3\n");

        StopStages stages(dir);
        QSignalSpy finished(&stages, &StopStages::finished);
        stages.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);

        QStringList log = stageLog(*m_folder);
        for (QString &line : log)
            line.replace(QRegularExpression(QStringLiteral("after \\d+ s")),
                         QStringLiteral("after N s"));
        // The whole log is compared, in order. The file that is not executable is reported before
        // the first stage starts, the names passed over leave no line at all, and the failing
        // stage is logged with its exit code.
        QCOMPARE(
            log,
            (QStringList{
                QStringLiteral("Stop stage 30-unmount in %1 is not executable: left out").arg(dir),
                QStringLiteral("Stop stage 10-vms started (limit 120 s)"),
                QStringLiteral("Stop stage 10-vms: guest one down"),
                QStringLiteral("Stop stage 10-vms: no input:"),
                QStringLiteral("Stop stage 10-vms ended after N s"),
                QStringLiteral("Stop stage 20-containers started (limit 60 s)"),
                QStringLiteral("Stop stage 20-containers: stopping containers"),
                QStringLiteral("Stop stage 20-containers ended after N s"),
                QStringLiteral("Stop stage 80-failing started (limit 60 s)"),
                QStringLiteral("Stop stage 80-failing: trying"),
                QStringLiteral("Stop stage 80-failing failed (exit code 3) after N s"),
            }));
    }

    void aStageStillRunningAtItsLimitIsEndedWithItsChildren_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The shell dies at SIGTERM while it waits, but its sleep is a process of its own and has
        // to be ended as well.
        QTest::newRow("ends at SIGTERM") << QByteArray("sleep 600 &\necho $! > child.pid\nwait\n");
        // SIGKILL after the grace.
        QTest::newRow("ignores SIGTERM") << QByteArray(
            "trap '' TERM\nsleep 600 &\necho $! > child.pid\nwhile :; do wait; done\n");
    }

    void aStageStillRunningAtItsLimitIsEndedWithItsChildren()
    {
        QFETCH(QByteArray, body);
        const QString dir = m_stages->path();
        writeShellScript(dir + QStringLiteral("/10-hangs"), "# timeout=1\n" + body);
        writeShellScript(dir + QStringLiteral("/20-next"), "echo next ran\n");
        StopStages stages(dir);
        stages.setKillGrace(200ms);
        QSignalSpy finished(&stages, &StopStages::finished);
        stages.start();
        QVERIFY(finished.wait(10000));

        // The script writes child.pid under a relative name, so finding it here also shows that a
        // stage runs with the stage folder as its working directory.
        const qint64 child =
            readFileBytes(dir + QStringLiteral("/child.pid")).trimmed().toLongLong();
        QVERIFY(child > 0);
        // Polled, since the orphaned child may take a moment to be reaped after its end.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(child), 3000);
        const QStringList log = stageLog(*m_folder);
        QVERIFY2(log.contains(QStringLiteral(
                     "Stop stage 10-hangs still running at its limit of 1 s: ended")),
                 qPrintable(log.join(u'\n')));
        QVERIFY(log.contains(QStringLiteral("Stop stage 20-next: next ran")));
    }

    void aStageThatCannotStartIsPassed()
    {
        const QString dir = m_stages->path();
        // Executable, but no program the kernel can run.
        writeShellScript(dir + QStringLiteral("/20-next"), "echo next ran\n");
        QFile junk(dir + QStringLiteral("/10-junk"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The literal is split because the E would otherwise be read as one more hex digit of the
        // \x7f escape.
        junk.write(QByteArray("\x7f"
                              "ELF\x01\x02",
                              6));
        junk.close();
        // The execute bit gets the file past the "not executable" check, so that it fails at the
        // start itself.
        junk.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        StopStages stages(dir);
        QSignalSpy finished(&stages, &StopStages::finished);
        stages.start();
        QVERIFY(finished.wait(10000));
        const QStringList log = stageLog(*m_folder);
        QVERIFY2(log.filter(QStringLiteral("Stop stage 10-junk not started:")).size() == 1,
                 qPrintable(log.join(u'\n')));
        QVERIFY(log.contains(QStringLiteral("Stop stage 20-next: next ran")));
    }

    void aStageThatFloodsItsOutputWritesABoundedLog()
    {
        // 501 lines in all: one of 2000 characters, one with control characters and 499 short
        // ones. With 100 logged, 401 are left to be counted.
        writeShellScript(m_stages->path() + QStringLiteral("/10-chatty"),
                         "head -c 2000 /dev/zero | tr '\\000' x; echo\n"
                         "printf 'nul\\000and\\033[31mescape\\n'\n"
                         "i=1; while [ $i -lt 500 ]; do echo line $i; i=$((i+1)); done\n");
        StopStages stages(m_stages->path());
        QSignalSpy finished(&stages, &StopStages::finished);
        stages.start();
        QVERIFY(finished.wait(10000));
        const QStringList log = stageLog(*m_folder);
        // The long line first, cut; then 99 of the short ones, and the rest counted.
        const QString prefix = QStringLiteral("Stop stage 10-chatty: ");
        // Index 0 is the line saying that the stage started, so its output begins at 1.
        QCOMPARE(log.at(1),
                 prefix + QString(StopStages::MaxLineLength, u'x') + QStringLiteral("..."));
        // No byte of the stage's writes a control character into the log.
        QCOMPARE(log.at(2), prefix + QStringLiteral("nul and [31mescape"));
        QCOMPARE(log.filter(prefix + QStringLiteral("line ")).size(),
                 StopStages::MaxLoggedLines - 2);
        QVERIFY2(log.contains(prefix + QStringLiteral("401 more lines not logged")),
                 qPrintable(log.mid(95).join(u'\n')));
    }

    void theLimitComesFromTheFirstLines_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("limit");
        QTest::newRow("none") << QByteArray("echo hi\n") << 60;
        QTest::newRow("under the interpreter line") << QByteArray("# timeout=120\n") << 120;
        QTest::newRow("blanks around") << QByteArray("#timeout = 5 \n") << 5;
        // Zero does not mean "no limit": like text that is no number, it leaves the default of 60
        // s.
        QTest::newRow("zero") << QByteArray("# timeout=0\n") << 60;
        QTest::newRow("not a number") << QByteArray("# timeout=ten\n") << 60;
        // Nine comment lines stand above the setting, which is then no longer looked at.
        QTest::newRow("too far down")
            << QByteArray("#\n#\n#\n#\n#\n#\n#\n#\n#\n# timeout=5\n") << 60;
    }

    void theLimitComesFromTheFirstLines()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, limit);
        const QString path = writeShellScript(m_stages->path() + QStringLiteral("/10-x"), head);
        QCOMPARE(int(StopStages::limitOf(path).count()), limit);
    }

    // The shutdown's closer step: the stages first, then the closer, whose reports and end are
    // the step's.
    void theClosersStepRunsTheStagesFirst()
    {
        // The short sleep keeps the stage running while the test checks that the closer has not
        // started yet.
        writeShellScript(m_stages->path() + QStringLiteral("/10-vms"), "sleep 0.2\n");
        StopStages stages(m_stages->path());
        FakeCloserRunner closer;
        StagedCloserRunner step(stages, closer);
        QSignalSpy ended(&step, &CloserRunner::ended);
        step.start();
        QCOMPARE(closer.starts, 0);
        QTRY_COMPARE_WITH_TIMEOUT(closer.starts, 1, 5000);
        // The end of the stages must not be reported as the end of the step.
        QVERIFY(ended.isEmpty());
        // Whom the closer waits for passes through while it waits.
        QSignalSpy waiting(&step, &CloserRunner::waitingFor);
        emit closer.waitingFor({QStringLiteral("*Untitled 1 - Mousepad")});
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting[0][0].toStringList(),
                 QStringList{QStringLiteral("*Untitled 1 - Mousepad")});
        // TimedOut, unlike a plain finish, shows that the closer's own result is passed on
        // unchanged.
        closer.end(CloserRunner::End::TimedOut);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].value<CloserRunner::End>(), CloserRunner::End::TimedOut);
    }

private:
    // Held by pointer so that init() can replace both folders, as one test object serves all the
    // test functions.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_stages;
};

QTEST_GUILESS_MAIN(TestStopStages)
#include "test_stopstages.moc"
