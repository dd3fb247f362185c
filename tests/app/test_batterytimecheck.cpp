// --check-shutdown's lines on the battery time: the typed one against the measured one.
#include "app/CheckShutdownCommand.h"
#include "history/BatteryRecords.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/SqliteDb.h"

#include "support/FakeClock.h"
#include "support/FileBytes.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixed and in UTC, so the seconds stored for the transfers do not depend on the time zone of the
// machine.
const QDateTime kStart(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);

// Two discharges of 5 min at 50 % load, the cell falling 0.001 V/s from 2.25 V to 1.90 V at the
// low battery: 350 s from full to low. The last reading's load is 50 %.
void writeTwoDischarges(const QString &folder)
{
    const QString path = QDir(folder).filePath(HistoryDatabase::fileName());
    {
        // The inner block ends db before HistoryRecorder is given the same path.
        SqliteDb db;
        QString error;
        QVERIFY(HistoryDatabase::open(db, path, &error));
        for (int i = 0; i < 2; ++i) {
            TransferRecord t;
            t.start = kStart.addDays(i).toSecsSinceEpoch();
            t.end = t.start + 300;
            t.load = 50;
            t.cellStart = 2.25;
            // 300 s at 0.001 V/s take 0.30 V off 2.25 V. The 1.90 V of cellAtLow is not reached by
            // either discharge, so the 350 s reach beyond the 300 s that were recorded.
            t.cellLowest = 1.95;
            t.cellEnd = 1.95;
            t.drainPerSecond = 0.001;
            t.cellAtLow = 1.90;
            QVERIFY(BatteryRecords::add(db, t, &error));
        }
    }
    // Three days after the first start, so the reading is newer than both discharges, the second
    // of which starts one day in.
    FakeClock clock(kStart.addDays(3));
    HistoryRecorder readings(path, HistoryConfig{}, clock);
    readings.record({220, 220, 50, 100, 50, 25}, 0);
}

} // namespace

class TestBatteryTimeCheck : public QObject
{
    Q_OBJECT
private slots:
    void theTypedTimeIsCheckedAgainstTheMeasured_data();
    void theTypedTimeIsCheckedAgainstTheMeasured();
    void aFolderWithoutHistoryIsLeftAsItIs();
};

void TestBatteryTimeCheck::theTypedTimeIsCheckedAgainstTheMeasured_data()
{
    // The second field of the settings line is the typed time in minutes. The limit is 350 s * 1.2
    // = 420 s: 6 min are 360 s, 7 min are exactly 420 s and still pass, 10 min are 600 s and bring
    // the warning.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("lines");

    const QString measured = QStringLiteral("Battery time measured: 350 s at the last load");
    QTest::newRow("typed 6 min: within 20 %")
        << QByteArray("1,6,0,3,0,2,30,3,1,100,\"\",0\r\n") << QStringList{measured};
    QTest::newRow("typed 7 min: exactly 20 % above")
        << QByteArray("1,7,0,3,0,2,30,3,1,100,\"\",0\r\n") << QStringList{measured};
    QTest::newRow("typed 10 min: far above")
        << QByteArray("1,10,0,3,0,2,30,3,1,100,\"\",0\r\n")
        << QStringList{measured,
                       QStringLiteral("Warning: the battery time in Kestrel.ini, 600 s, is more "
                                      "than 20 % above the measured 350 s: the countdown may "
                                      "promise time the battery no longer has."),
                       QStringLiteral("To do: take the measured time with Use measured in the "
                                      "settings, or replace the battery.")};
    QTest::newRow("no settings file: the measured time alone")
        << QByteArray() << QStringList{measured};
}

void TestBatteryTimeCheck::theTypedTimeIsCheckedAgainstTheMeasured()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    writeTwoDischarges(dir.path());
    // An empty value stands for the row without a settings file; nothing is written then.
    if (!settings.isEmpty())
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Kestrel.ini")), settings));
    // The whole list is compared, so a missing warning fails and so does an extra line.
    QCOMPARE(batteryTimeCheckLines(dir.path()), lines);
}

void TestBatteryTimeCheck::aFolderWithoutHistoryIsLeftAsItIs()
{
    QTemporaryDir dir;
    QVERIFY(batteryTimeCheckLines(dir.path()).isEmpty());
    // The check changes nothing: no History.db is made.
    QVERIFY(!QFileInfo::exists(dir.filePath(HistoryDatabase::fileName())));
}

// No window is made here, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestBatteryTimeCheck)
#include "test_batterytimecheck.moc"
