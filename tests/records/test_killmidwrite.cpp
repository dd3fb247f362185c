// The writers of the settings, the profile files and the log, killed at random moments: every
// file is left whole, as it was before the write or as the write meant it to be.
#include "MidWriteFiles.h"

#include "config/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateProfile.h"

#include <QDir>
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
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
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
        {"atomic.bin", versions(reference.filePath("atomic.bin"), writeAtomicVersion)},
        {"Kestrel.ini", versions(reference.filePath("Kestrel.ini"), writeSettingsVersion)},
        {"systimer.ini", versions(reference.filePath("systimer.ini"), writeProfileVersion)},
    };
    // Every file starts as its first version, so that "before the write" is always a version.
    writeAtomicVersion(work.filePath("atomic.bin"), 0);
    writeSettingsVersion(work.filePath("Kestrel.ini"), 0);
    writeProfileVersion(work.filePath("systimer.ini"), 0);

    QRandomGenerator random(20020124);
    QSet<QByteArray> seen;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess child;
        child.start(QStringLiteral(KESTREL_MID_WRITE_WRITER), {work.path()});
        QVERIFY(child.waitForReadyRead(5000));
        // Anywhere within the first few rounds: before, inside and between the writes.
        QThread::usleep(random.bounded(1000, 25000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        for (const Target &target : targets) {
            const QByteArray now = bytesOf(work.filePath(target.name));
            QVERIFY2(target.versions.contains(now),
                     qPrintable(QStringLiteral("%1 torn after kill %2: %3 bytes")
                                    .arg(target.name)
                                    .arg(kill)
                                    .arg(now.size())));
            seen.insert(target.name.toUtf8() + char('0' + target.versions.indexOf(now)));
        }
        QVERIFY2(wholeRecords(bytesOf(work.filePath("System.log"))) >= 0,
                 qPrintable(QStringLiteral("System.log torn after kill %1").arg(kill)));
    }
    // The kills did land while the child was writing: each file was found in both versions.
    for (const Target &target : targets)
        QVERIFY2(seen.contains(target.name.toUtf8() + '0') &&
                     seen.contains(target.name.toUtf8() + '1'),
                 qPrintable(target.name));
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
    qInfo("%lld log records; files left: %s",
          qint64(wholeRecords(bytesOf(work.filePath("System.log")))), qPrintable(left.join(u' ')));
}

QTEST_GUILESS_MAIN(TestKillMidWrite)
#include "test_killmidwrite.moc"
