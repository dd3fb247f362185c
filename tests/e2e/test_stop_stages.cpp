// The stop stages of a shutdown on the real program: before the closer, bounded by their limits,
// and never in the way of the power-off.
#include "MonitorHarness.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; alerts from the first second; "S01".
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

// A stage that notes when it started and ended, in ms since the epoch, in NAME.at.
QByteArray recordingStage(const QString &folder, const QByteArray &name, const QByteArray &work)
{
    const QByteArray at = QFile::encodeName(QDir(folder).filePath(QString::fromUtf8(name + ".at")));
    return "date '+%s%3N' >> '" + at + "'\n" + work + "date '+%s%3N' >> '" + at + "'\n";
}

QList<qint64> times(const QString &file)
{
    QList<qint64> out;
    for (const QByteArray &line : readFileBytes(file).split('\n')) {
        if (!line.trimmed().isEmpty())
            out << line.trimmed().toLongLong();
    }
    return out;
}

} // namespace

class StopStagesOnTheProgram : public QObject
{
    Q_OBJECT
private slots:
    void theStagesRunBeforeTheCloserAndAHangingOneIsEndedAtItsLimit();
};

void StopStagesOnTheProgram::theStagesRunBeforeTheCloserAndAHangingOneIsEndedAtItsLimit()
{
    MonitorHarness h;
    const QString stages = QDir(h.programFolder()).filePath(QStringLiteral("shutdown.d"));
    QVERIFY(QDir().mkpath(stages));
    QVERIFY(!writeShellScript(stages + QStringLiteral("/10-vms"),
                              recordingStage(h.folder(), "10-vms", "echo guests down\n"))
                 .isEmpty());
    // Hangs: its limit ends it, and the shutdown goes on.
    QVERIFY(!writeShellScript(stages + QStringLiteral("/20-nfs"),
                              "# timeout=2\n" + recordingStage(h.folder(), "20-nfs", "sleep 600\n"))
                 .isEmpty());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 40000);

    const QList<qint64> vms = times(h.folder() + QStringLiteral("/10-vms.at"));
    const QList<qint64> nfs = times(h.folder() + QStringLiteral("/20-nfs.at"));
    QCOMPARE(vms.size(), 2);
    QCOMPARE(nfs.size(), 1); // it never came to its second line
    QCOMPARE(h.closerRuns().size(), 1);
    QVERIFY(vms[1] <= nfs[0]);
    // The closer only after the hanging stage's 2 s, counted from its start, a little before
    // its first line ran.
    QVERIFY2(h.closerRuns()[0] >= nfs[0] + 1800,
             qPrintable(QStringLiteral("%1 ms after").arg(h.closerRuns()[0] - nfs[0])));
    QVERIFY(h.powerOffTimes()[0] >= h.closerRuns()[0]);
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QVERIFY(log.contains("Stop stage 10-vms: guests down"));
    QVERIFY(log.contains("Stop stage 20-nfs still running at its limit of 2 s: ended"));
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(StopStagesOnTheProgram)
#include "test_stop_stages.moc"
