// The writers of the settings, the profile files and the log, killed between their rounds and at
// random moments inside one: every file is left whole, as it was before the round or as the round
// meant it to be.
#include "MidWriteFiles.h"
#include "support/FileBytes.h"

#include "config/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

namespace {

constexpr int kKills = 50;

QByteArray bytesOf(const QString &path)
{
    // The log is missing until the first round reaches it.
    if (!QFile::exists(path))
        return {};
    return readFileBytes(path, kUnreadableFile);
}

// Both versions of the file as its writer leaves them, written in the order the child writes.
template <typename Write> QList<QByteArray> versions(const QString &path, Write write)
{
    QList<QByteArray> out;
    for (int version = 0; version < 2; ++version) {
        write(path, version);
        out.append(bytesOf(path));
    }
    return out;
}

void writeSettingsVersion(const QString &path, int version)
{
    writeSettingsFile(path, MidWriteFiles::settingsVersion(version));
}

void writeProfileVersion(const QString &path, int version)
{
    PrivateProfile::write(QStringLiteral("Timer"), QStringLiteral("Weekly"),
                          MidWriteFiles::profileValue(version), path);
}

void writeAtomicVersion(const QString &path, int version)
{
    replaceFileAtomically(path, MidWriteFiles::atomicVersion(version));
}

// The number of whole records, or -1 when a record is torn or out of order.
qsizetype wholeRecords(const QByteArray &log)
{
    if (log.size() % MidWriteFiles::RecordBytes != 0)
        return -1;
    const qsizetype count = log.size() / MidWriteFiles::RecordBytes;
    qint64 last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray record =
            log.mid(i * MidWriteFiles::RecordBytes, MidWriteFiles::RecordBytes);
        const qsizetype close = record.indexOf('>');
        bool ok = false;
        const qint64 round = record.mid(1, close - 1).toLongLong(&ok);
        // Each child starts again at round 0.
        if (!ok || record != MidWriteFiles::logRecord(round) || (round != 0 && round != last + 1))
            return -1;
        last = round;
    }
    return count;
}

// The child's next line, or an empty one when it says nothing for long.
QByteArray nextLine(QProcess &child)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(10000))
            return {};
    }
    return child.readLine().trimmed();
}

} // namespace

class TestKillMidWrite : public QObject
{
    Q_OBJECT
private slots:
    void noFileIsEverTorn();
};

void TestKillMidWrite::noFileIsEverTorn()
{
    QTemporaryDir work, reference;
    QVERIFY(work.isValid() && reference.isValid());
    struct Target
    {
        QString name;
        QList<QByteArray> versions;
    };
    const QList<Target> targets{
        {QStringLiteral("atomic.bin"),
         versions(reference.filePath(QStringLiteral("atomic.bin")), writeAtomicVersion)},
        {QStringLiteral("Kestrel.ini"),
         versions(reference.filePath(QStringLiteral("Kestrel.ini")), writeSettingsVersion)},
        {QStringLiteral("systimer.ini"),
         versions(reference.filePath(QStringLiteral("systimer.ini")), writeProfileVersion)},
    };
    // Every file starts as its first version, so that "before the write" is always a version.
    writeAtomicVersion(work.filePath(QStringLiteral("atomic.bin")), 0);
    writeSettingsVersion(work.filePath(QStringLiteral("Kestrel.ini")), 0);
    writeProfileVersion(work.filePath(QStringLiteral("systimer.ini")), 0);
    QList<int> held(targets.size(), 0); // the version each file holds

    QRandomGenerator random(20020124);
    qint64 roundNsecs = 5'000'000; // how long the last whole round took
    int splitRounds = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // The child writes a few whole rounds, announcing each; the kill then lands between
        // rounds or at a random moment of the next one. The announcements, not the timing, say
        // what each file must hold, so no load on the machine can make a check miss.
        const int wholeRounds = kill % 3;
        const bool betweenRounds = kill % 4 == 3;
        QProcess child;
        child.start(QStringLiteral(KESTREL_MID_WRITE_WRITER), {work.path()});
        QCOMPARE(nextLine(child), QByteArray("ready"));
        for (int round = 0; round < wholeRounds; ++round) {
            QElapsedTimer took;
            took.start();
            child.write("go\n");
            QCOMPARE(nextLine(child), "wrote " + QByteArray::number(round));
            roundNsecs = took.nsecsElapsed();
        }
        QList<int> before = held;
        if (wholeRounds > 0)
            before.fill((wholeRounds - 1) % 2);
        const int after = wholeRounds % 2;
        if (!betweenRounds) {
            child.write("go\n");
            QVERIFY(child.waitForBytesWritten(5000));
            QThread::usleep(random.bounded(quint64(roundNsecs / 1000) + 1));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        bool written = false, unwritten = false;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const QByteArray now = bytesOf(work.filePath(targets[i].name));
            const int version = int(targets[i].versions.indexOf(now));
            const bool expected =
                version == before[i] || (!betweenRounds && version == after && version >= 0);
            QVERIFY2(expected, qPrintable(QStringLiteral("%1 after kill %2: %3 bytes, version %4 "
                                                         "where %5 (or %6 inside a round) was due")
                                              .arg(targets[i].name)
                                              .arg(kill)
                                              .arg(now.size())
                                              .arg(version)
                                              .arg(before[i])
                                              .arg(after)));
            held[i] = version;
            written = written || version != before[i];
            unwritten = unwritten || (before[i] != after && version == before[i]);
        }
        if (written && unwritten)
            ++splitRounds;
        const QByteArray log = bytesOf(work.filePath(QStringLiteral("System.log")));
        QVERIFY2(wholeRecords(log) >= 0,
                 qPrintable(QStringLiteral("System.log torn after kill %1").arg(kill)));
        if (betweenRounds && wholeRounds > 0)
            QVERIFY(log.endsWith(MidWriteFiles::logRecord(wholeRounds - 1)));
    }
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
    qInfo("%lld log records; %d kills inside a round left some files written, some not; files "
          "left: %s",
          qint64(wholeRecords(bytesOf(work.filePath(QStringLiteral("System.log"))))), splitRounds,
          qPrintable(left.join(u' ')));
}

QTEST_GUILESS_MAIN(TestKillMidWrite)
#include "test_killmidwrite.moc"
