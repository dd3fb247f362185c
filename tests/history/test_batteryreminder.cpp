/*
 * Checks the battery-replacement reminder in simulated time, the battery settings kept in
 * platform.ini, and the sentence that tells a battery is due. The reminder tests move a FakeClock
 * and then call tick() themselves, so hours pass without waiting, while a signal spy counts the
 * reminders sent so far. The settings test goes through a real file in a temporary folder: read,
 * change, write, read again.
 */
#include "history/BatteryConfig.h"
#include "history/BatteryReminder.h"
#include "platform/PlatformFile.h"

#include "common/Module1.h"
#include "support/FakeClock.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Noon leaves exactly 12 hours to the next midnight, which lets a due date of tomorrow fall on a
// whole reminder interval.
const QDateTime kNoon(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);

BatteryConfig installedOn(const QDate &date, int years = BatteryConfig::DefaultLifeYears)
{
    BatteryConfig c;
    c.installed = date;
    c.lifeYears = years;
    return c;
}

} // namespace

class TestBatteryReminder : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The offset is global and
    // theTextSaysAgeAndDueDate() leaves it at 1, so the English wording would otherwise depend on
    // which test ran before.
    void init() { module1().LanguageOffset = 0; }
    void theReminderComesEvery12HoursOnceDue_data();
    void theReminderComesEvery12HoursOnceDue();
    void aNewBatteryEndsTheReminders();
    void theSettingsReadAndWriteBack_data();
    void theSettingsReadAndWriteBack();
    void theTextSaysAgeAndDueDate();
};

void TestBatteryReminder::theReminderComesEvery12HoursOnceDue_data()
{
    QTest::addColumn<QDate>("installed");
    // Hours from noon at which the clock is looked at, and the reminders expected by then.
    QTest::addColumn<QList<int>>("hours");
    QTest::addColumn<QList<int>>("reminders");

    // The counts are running totals, not reminders per step: the one at hour 0 is still the only
    // one at hour 11, and hours 12, 24 and 36 add one each.
    QTest::newRow("due long ago: at once, then every 12 h")
        << QDate(2020, 6, 1) << QList<int>{0, 1, 11, 12, 13, 24, 36}
        << QList<int>{1, 1, 1, 2, 2, 3, 4};
    QTest::newRow("due this very day")
        << QDate(2023, 1, 4) << QList<int>{0, 6, 12} << QList<int>{1, 1, 2};
    // Four years from 2023-01-05 end on 2027-01-05, whose midnight is hour 12. The next reminder
    // is counted from there, so it comes at hour 24.
    QTest::newRow("due tomorrow: the first at midnight")
        << QDate(2023, 1, 5) << QList<int>{0, 11, 12, 13, 23, 24} << QList<int>{0, 0, 1, 1, 1, 2};
    QTest::newRow("not due for years")
        << QDate(2026, 1, 4) << QList<int>{0, 12, 24, 48} << QList<int>{0, 0, 0, 0};
    // Going back to hour -3 gives the second reminder. The 12 hours then run from -3: hour 8 is
    // only 11 later, hour 9 completes them.
    QTest::newRow("a clock set back reminds at once, then from then")
        << QDate(2020, 6, 1) << QList<int>{0, -3, 8, 9} << QList<int>{1, 2, 2, 3};
}

void TestBatteryReminder::theReminderComesEvery12HoursOnceDue()
{
    QFETCH(QDate, installed);
    QFETCH(QList<int>, hours);
    QFETCH(QList<int>, reminders);

    FakeClock clock(kNoon);
    BatteryReminder reminder(installedOn(installed), clock);
    QSignalSpy spy(&reminder, &BatteryReminder::remind);
    reminder.start();
    // Expected in every row, also where the battery is not due for years: the timer has to run for
    // a due date to be noticed later.
    QVERIFY(reminder.timerActive());
    for (qsizetype i = 0; i < hours.size(); ++i) {
        // Set from noon each time, not advanced from the last step, so that a row can also move
        // the clock backwards.
        clock.set(kNoon.addSecs(hours[i] * 3600));
        reminder.tick();
        QVERIFY2(spy.size() == reminders[i],
                 qPrintable(QStringLiteral("at %1 h: %2 reminders, %3 expected")
                                .arg(hours[i])
                                .arg(spy.size())
                                .arg(reminders[i])));
    }
}

void TestBatteryReminder::aNewBatteryEndsTheReminders()
{
    FakeClock clock(kNoon);
    BatteryReminder reminder(installedOn(QDate(2020, 6, 1)), clock);
    QSignalSpy spy(&reminder, &BatteryReminder::remind);
    reminder.start();
    QCOMPARE(spy.size(), 1);
    reminder.setConfig(installedOn(QDate(2027, 1, 2)));
    QVERIFY(!reminder.due());
    // 13 hours is past the interval of the first reminder, so a schedule left over from the old
    // battery would show as a second signal.
    clock.advanceSeconds(13 * 3600);
    reminder.tick();
    QCOMPARE(spy.size(), 1);
    // A shorter life set for the old battery makes it due again, at once.
    reminder.setConfig(installedOn(QDate(2025, 1, 1), 1));
    QCOMPARE(spy.size(), 2);
}

void TestBatteryReminder::theSettingsReadAndWriteBack_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QDate>("installed");
    QTest::addColumn<int>("lifeYears");

    QTest::newRow("both given") << QByteArray("Installed=2024-02-29\nLifeYears=5\n")
                                << QDate(2024, 2, 29) << 5;
    QTest::newRow("no life: four years")
        << QByteArray("Installed=2024-02-29\n") << QDate(2024, 2, 29) << 4;
    QTest::newRow("no date") << QByteArray("LifeYears=3\n") << QDate() << 3;
    // 30 February does not exist, so the date counts as not given. A life of 0 years falls back to
    // four, as 99 does in the next row.
    QTest::newRow("a date that is none")
        << QByteArray("Installed=2024-02-30\nLifeYears=0\n") << QDate() << 4;
    QTest::newRow("another date form")
        << QByteArray("Installed=29.02.2024\nLifeYears=99\n") << QDate() << 4;
}

void TestBatteryReminder::theSettingsReadAndWriteBack()
{
    QFETCH(QByteArray, section);
    QFETCH(QDate, installed);
    QFETCH(int, lifeYears);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("platform.ini"));
    const QByteArray before = "[Ports]\nCOM1=/dev/ttyS0\n\n[Battery]\n" + section;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(before);
    f.close();

    const BatteryConfig read = BatteryConfig::from(PlatformFile::find(dir.path()));
    // A missing date is an empty optional; value_or() turns it into the null QDate that the rows
    // use for "none".
    QCOMPARE(read.installed.value_or(QDate()), installed);
    QCOMPARE(read.lifeYears, lifeYears);

    // Written back, the other sections keep their bytes and the file reads the same again.
    BatteryConfig changed = read;
    // Only the date changes, so the life read from the section, or its default, must survive the
    // writing too.
    changed.installed = QDate(2026, 11, 30);
    QVERIFY(changed.writeTo(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QVERIFY(after.startsWith("[Ports]\nCOM1=/dev/ttyS0\n\n[Battery]\n"));
    QCOMPARE(BatteryConfig::from(PlatformFile::find(dir.path())), changed);
}

void TestBatteryReminder::theTextSaysAgeAndDueDate()
{
    const BatteryConfig c = installedOn(QDate(2021, 3, 5));
    // The default four years from 2021-03-05 give 2025-03-05. The age counts completed months
    // only: the tenth month after the fifth year would end on 2027-01-05, one day later.
    QCOMPARE(batteryDueText(c, QDate(2027, 1, 4)),
             QStringLiteral("The UPS battery was installed on 2021-03-05 (5 years 9 months ago) "
                            "and is due for replacement since 2025-03-05."));
    // In the other language only the date is compared; it must keep its year-month-day form.
    module1().LanguageOffset = 1;
    QVERIFY(batteryDueText(c, QDate(2027, 1, 4)).contains(QStringLiteral("2025-03-05")));
}

QTEST_GUILESS_MAIN(TestBatteryReminder)
#include "test_batteryreminder.moc"
