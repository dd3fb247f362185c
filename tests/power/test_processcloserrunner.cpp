#include "power/ProcessCloserRunner.h"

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

// Writes an executable sh script `name` into `dir` and returns its path.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body,
                    bool executable = true)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return path;
}

bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestProcessCloserRunner : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void endsWhenTheCloserEnds()
    {
        // `cat` ends only at the end of its input: a closer given an open pipe would hang.
        // An installed closer learns the monitor's program folder from its environment.
        const QString closer = writeScript(
            *m_dir, QStringLiteral("exit.exe"),
            "echo \"$# arguments for $KESTREL_PROGRAM_FOLDER\" > \"$0.ran\"\ncat\necho done\n");
        ProcessCloserRunner runner(closer);
        runner.setProgramFolder(QStringLiteral("/home/user/.local/share/kestrel-monitor"));
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].value<End>(), End::Finished);
        QCOMPARE(readAll(closer + QStringLiteral(".ran")),
                 QByteArray("0 arguments for /home/user/.local/share/kestrel-monitor\n"));
        QCOMPARE(runner.processId(), 0);
    }

    void reportsAMissingOrUnstartableCloserAtOnce_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }

    void reportsAMissingOrUnstartableCloserAtOnce()
    {
        QFETCH(bool, exists);
        QString closer = m_dir->filePath(QStringLiteral("exit.exe"));
        if (exists)
            closer = writeScript(*m_dir, QStringLiteral("exit.exe"), "exit 0\n", false);
        // The limit would fail the test's own timeout if the runner waited it out.
        ProcessCloserRunner runner(closer, 1h);
        QSignalSpy ended(&runner, &CloserRunner::ended);

        runner.start();

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(ended[0][0].value<End>(), End::NotStarted);
        const QString detail = ended[0][1].toString();
        QVERIFY2(detail.startsWith(closer + QStringLiteral(": ")), qPrintable(detail));
        QVERIFY2(detail.size() > closer.size() + 2, qPrintable(detail));
        // Nothing more comes: no second report when the limit would have passed.
        QTest::qWait(0);
        QCOMPARE(ended.size(), 1);
    }

    void leavesACloserRunningPastItsLimit()
    {
        const QString closer = writeScript(*m_dir, QStringLiteral("exit.exe"), "exec sleep 600\n");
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
        QTRY_COMPARE_WITH_TIMEOUT(runner.processId(), 0, 10000);
        QCOMPARE(ended.size(), 1);
    }

    void closerOutlivesTheRunner()
    {
        const QString closer = writeScript(*m_dir, QStringLiteral("exit.exe"), "exec sleep 600\n");
        auto runner = std::make_unique<ProcessCloserRunner>(closer, 1h);
        runner->start();
        QTRY_VERIFY_WITH_TIMEOUT(runner->processId() > 0, 10000);
        const qint64 pid = runner->processId();

        runner.reset();

        QVERIFY(processExists(pid));
        ::kill(pid_t(pid), SIGTERM);
        // Reaped by the process object the runner let go of.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
    }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_dir; // fresh for each case
};

QTEST_GUILESS_MAIN(TestProcessCloserRunner)
#include "test_processcloserrunner.moc"
