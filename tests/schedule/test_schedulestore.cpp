/*
 * Checks how the schedule file systimer.ini becomes a ScheduleTables, by writing real bytes to a
 * folder, loading them and comparing whole tables as lists of text such as "SchedOn(1)=8:00".
 * Comparing every listed entry means a value that lands in the wrong place fails as surely as one
 * that is lost. One table of rows states the expected entries by hand; a second compares the
 * loader with a reference that fetches value by value. The remaining tests cover a missing file, a
 * round trip through the editors' save, and the start-up load into the shared Module1 state.
 */
#include "support/ScheduleTablesByValue.h"
#include "support/ScheduleTablesText.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/ScheduleTables.h"
#include "schedule/ScheduleEdit.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleStore.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

} // namespace

class TestScheduleStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadsEachFormInItsPlace_data();
    void loadsEachFormInItsPlace();
    void missingFileLeavesEverythingDisabled();
    void oneReadingGivesWhatEachValueReadAloneGives_data();
    void oneReadingGivesWhatEachValueReadAloneGives();
    void editorsFileLoadsBackIntoTheSameEntries();
    void startUpLoadReadsTheProgramFolder();

private:
    // Replaced before each test and each data row, so no row sees a file that an earlier one
    // wrote.
    std::unique_ptr<TempProgramFolder> m_dir;
};

// Qt Test calls this slot by its name before every test function, and once per row for those with
// data.
void TestScheduleStore::init()
{
    m_dir = std::make_unique<TempProgramFolder>();
    QVERIFY(m_dir->isValid());
}

void TestScheduleStore::loadsEachFormInItsPlace_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("changed"); // entries that differ from a fresh table

    // Longer than the 1023 bytes a value can keep, so the row that uses it must show a cut.
    const QByteArray long1500(1500, 'a');
    QTest::newRow("weekly Monday")
        << QByteArray("[weekly]\r\n1Enable=1\r\n1On=8:00\r\n1Off=17:30\r\n")
        << QStringList{QStringLiteral("SchedEnable(1)=1"), QStringLiteral("SchedOn(1)=8:00"),
                       QStringLiteral("SchedOff(1)=17:30")};
    QTest::newRow("weekly Sunday is entry 7")
        << QByteArray("[weekly]\r\n7Enable=1\r\n7On=9:00\r\n7Off=22:00\r\n")
        << QStringList{QStringLiteral("SchedEnable(7)=1"), QStringLiteral("SchedOn(7)=9:00"),
                       QStringLiteral("SchedOff(7)=22:00")};
    // The three kinds share one run of on and off entries: key 2 of Special is entry 7 + 2 = 9.
    // Weekly has no dates, so the date entries start with Special and 2Date stays at 2.
    QTest::newRow("special day goes 7 on, date stays at n")
        << QByteArray("[Special]\r\n2Enable=1\r\n2On=7:00\r\n2Off=23:00\r\n2Date=2002-10-01\r\n")
        << QStringList{QStringLiteral("SchedEnable(9)=1"), QStringLiteral("SchedOn(9)=7:00"),
                       QStringLiteral("SchedOff(9)=23:00"),
                       QStringLiteral("SchedDate(2)=2002-10-01")};
    // Here the offsets are 14 for enable and on, and 7 for the date: key 5 gives entries 14 + 5 =
    // 19 and 7 + 5 = 12.
    QTest::newRow("self-test goes 14 on, date 7 on")
        << QByteArray("[SelfTestToLow]\r\n5Enable=1\r\n5On=10:00\r\n5Date=2002-06-15\r\n")
        << QStringList{QStringLiteral("SchedEnable(19)=1"), QStringLiteral("SchedOn(19)=10:00"),
                       QStringLiteral("SchedDate(12)=2002-06-15")};
    // An empty list demands that the loaded tables equal fresh ones, so the key must have no
    // effect anywhere.
    QTest::newRow("self-test has no shutdown time")
        << QByteArray("[SelfTestToLow]\r\n1Off=9:00\r\n") << QStringList{};
    QTest::newRow("weekly has no date")
        << QByteArray("[weekly]\r\n1Date=2002-01-01\r\n") << QStringList{};
    // The upper bounds of the offsets: 7 + 7 = 14 for Special's off, 14 + 7 = 21 for the
    // self-test's on, 7 + 7 = 14 for its date.
    QTest::newRow("last entries of each table")
        << QByteArray("[Special]\r\n7Off=1\r\n7Date=2\r\n[SelfTestToLow]\r\n7On=3\r\n7Date=4\r\n")
        << QStringList{QStringLiteral("SchedOff(14)=1"), QStringLiteral("SchedDate(7)=2"),
                       QStringLiteral("SchedOn(21)=3"), QStringLiteral("SchedDate(14)=4")};
    QTest::newRow("key in capitals") << QByteArray("[Special]\r\n2DATE=2002-10-01\r\n")
                                     << QStringList{QStringLiteral("SchedDate(2)=2002-10-01")};
    QTest::newRow("section in other case")
        << QByteArray("[WEEKLY]\r\n3on=7:30\r\n[selftesttolow]\r\n1date=x\r\n")
        << QStringList{QStringLiteral("SchedOn(3)=7:30"), QStringLiteral("SchedDate(8)=x")};
    QTest::newRow("enable 1x keeps its first character")
        << QByteArray("[weekly]\r\n1Enable=1x\r\n")
        << QStringList{QStringLiteral("SchedEnable(1)=1")};
    QTest::newRow("enable x1 keeps x") << QByteArray("[weekly]\r\n1Enable=x1\r\n")
                                       << QStringList{QStringLiteral("SchedEnable(1)=x")};
    QTest::newRow("enable 0") << QByteArray("[Special]\r\n1Enable=0\r\n")
                              << QStringList{QStringLiteral("SchedEnable(8)=0")};
    // The blank is also what a fresh table holds, so nothing counts as changed.
    QTest::newRow("empty enable is a blank")
        << QByteArray("[weekly]\r\n1Enable=\r\n") << QStringList{};
    QTest::newRow("inner blanks and odd text kept")
        << QByteArray("[weekly]\r\n1On=8 : 0 5\r\n1Off=abc\r\n")
        << QStringList{QStringLiteral("SchedOn(1)=8 : 0 5"), QStringLiteral("SchedOff(1)=abc")};
    // 1500 bytes go in and 1023 come out, the last place of the buffer being left for the
    // terminator.
    QTest::newRow("value cut by the 1024 buffer")
        << QByteArray("[weekly]\r\n1On=" + long1500 + "\r\n")
        << QStringList{QStringLiteral("SchedOn(1)=") + QString(1023, u'a')};
    // Four bytes in the file make two characters in the table.
    QTest::newRow("Chinese text in GBK") << QByteArray("[weekly]\r\n1On=\xb5\xe7\xd4\xb4\r\n")
                                         << QStringList{QStringLiteral("SchedOn(1)=电源")};
    QTest::newRow("other sections ignored")
        << QByteArray("[Week]\r\n1On=8:00\r\n") << QStringList{};
}

void TestScheduleStore::loadsEachFormInItsPlace()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, changed);
    const QString path = m_dir->filePath(QStringLiteral("systimer.ini"));
    QVERIFY(writeFileBytes(path, file));

    // Starts from a fresh table and applies just the row's entries, so a loaded entry the row does
    // not list makes the comparison fail.
    ScheduleTables expected;
    QVERIFY(setEntries(expected, changed));
    ScheduleTables loaded;
    loadScheduleTables(path, loaded);
    QCOMPARE(tablesText(loaded), tablesText(expected));
}

void TestScheduleStore::oneReadingGivesWhatEachValueReadAloneGives_data()
{
    QTest::addColumn<QString>("name"); // as the file lies on disk; "folder" for a folder
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shows"); // an entry the row must show, so it tests something

    QByteArray every;
    // Writes 3 x 7 x 4 = 84 keys, including those without a place in the tables, such as a weekly
    // date. Each value spells its own section, word and number, so two swapped entries cannot look
    // alike.
    for (const char *section : {"weekly", "Special", "SelfTestToLow"}) {
        every += QByteArray("[") + section + "]\r\n";
        for (int n = 1; n <= 7; ++n) {
            for (const char *word : {"Enable", "On", "Off", "Date"})
                every += QByteArray::number(n) + word + '=' + section + word +
                         QByteArray::number(n) + "\r\n";
        }
    }
    const QString name = QStringLiteral("systimer.ini");
    QTest::newRow("every key of the three sections")
        << name << every << "SchedDate(14)=SelfTestToLowDate7";
    QTest::newRow("first of the keys that differ in case wins")
        << name << QByteArray("[weekly]\r\n1ON=first\r\n1On=second\r\n1on=third\r\n")
        << "SchedOn(1)=first";
    // 2On=c sits in the repeated section and must stay empty; the comparison of the whole tables
    // checks that.
    QTest::newRow("a second section of the same name is not read")
        << name << QByteArray("[weekly]\r\n1On=a\r\n[Special]\r\n1On=b\r\n[WEEKLY]\r\n2On=c\r\n")
        << "SchedOn(8)=b";
    QTest::newRow("blanks around names and values")
        << name << QByteArray("  [ weekly ] \r\n \t1On \t=\t 8:00 \t\r\n") << "SchedOn(1)=8:00";
    // 1On=8:00\r2On=9:00 is a single line, so 2On is no key of its own. The doubled return after
    // 7:00 must not end up in the value.
    QTest::newRow("lone carriage returns end no line")
        << name << QByteArray("[weekly]\r\n1On=8:00\r2On=9:00\r\n3On=7:00\r\r\n")
        << "SchedOn(3)=7:00";
    QTest::newRow("line feeds alone, no last line end")
        << name << QByteArray("[weekly]\n1On=8:00\n1Off=9:00") << "SchedOff(1)=9:00";
    QTest::newRow("byte-order mark")
        << name << QByteArray("\xEF\xBB\xBF[weekly]\r\n1On=8:00\r\n") << "SchedOn(1)=8:00";
    QTest::newRow("comments and junk lines")
        << name << QByteArray(";[weekly]\r\n[weekly]\r\n;1On=7:00\r\njunk\r\n1On=8:00\r\n")
        << "SchedOn(1)=8:00";
    QTest::newRow("'=' inside a value")
        << name << QByteArray("[weekly]\r\n1On=8=00\r\n1Off==\r\n") << "SchedOff(1)==";
    // 1022 letters and the lead byte make 1023 bytes, so the cut falls inside the character, and
    // its left half must go too.
    QTest::newRow("cut at 1023 bytes before a double-byte character")
        << name << QByteArray("[weekly]\r\n1On=" + QByteArray(1022, 'a') + "\xb5\xe7\r\n")
        << QStringLiteral("SchedOn(1)=") + QString(1022, u'a');
    // 1021 + 2 = 1023, so the character just fits and the x after it is what gets cut.
    QTest::newRow("a double-byte character ending at 1023 bytes")
        << name << QByteArray("[weekly]\r\n1On=" + QByteArray(1021, 'a') + "\xb5\xe7x\r\n")
        << QStringLiteral("SchedOn(1)=") + QString(1021, u'a') + u'\u7535';
    // The lead byte must not swallow the line end as its second half, or 2On would be lost.
    QTest::newRow("a lead byte ending a value")
        << name << QByteArray("[weekly]\r\n1On=ab\xb5\r\n2On=c\r\n") << "SchedOn(2)=c";
    // The stray byte goes and the blank is trimmed, which leaves 1Date. It comes first, so x wins
    // over y.
    QTest::newRow("a broken character ending a key name drops out")
        << name << QByteArray("[Special]\r\n1Date\xb5 =x\r\n1Date=y\r\n") << "SchedDate(1)=x";
    // The size is passed because a QByteArray made from a plain literal would end at the NUL.
    QTest::newRow("a NUL inside a value")
        << name << QByteArray("[weekly]\r\n1On=8\0:00\r\n", 19) << "SchedEnable(1)= ";
    QTest::newRow("keys before any section")
        << name << QByteArray("1On=8:00\r\n[weekly]\r\n2On=9:00\r\n") << "SchedOn(1)=";
    QTest::newRow("date keys in any case")
        << name << QByteArray("[special]\r\n1DATE=x\r\n[selftesttolow]\r\n1dAtE=y\r\n")
        << "SchedDate(8)=y";
    QTest::newRow("empty file") << name << QByteArray() << "SchedOn(1)=";
    // The test still loads systimer.ini, so on a case-sensitive file system the loader has to find
    // the file by a name that differs in case.
    QTest::newRow("the file's name in other case")
        << QStringLiteral("SysTimer.INI") << QByteArray("[weekly]\r\n1On=8:00\r\n")
        << "SchedOn(1)=8:00";
    QTest::newRow("a folder in the file's place")
        << QStringLiteral("folder") << QByteArray() << "SchedEnable(1)= ";
}

// Loading reads the file once for all its values, with the rules of a value read alone.
void TestScheduleStore::oneReadingGivesWhatEachValueReadAloneGives()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QString, shows);
    const QString path = m_dir->filePath(QStringLiteral("systimer.ini"));
    // The path loaded is the same for every row; what varies is what lies on disk: a folder there,
    // or a file under the row's name.
    if (name == u"folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(writeFileBytes(m_dir->filePath(name), file));

    // Stale entries everywhere, so an entry that loading leaves alone shows.
    ScheduleTables loaded;
    // Cuts each entry after its '=' and appends '~', so "SchedOn(1)=" becomes "SchedOn(1)=~". An
    // entry that loading skips keeps the '~' and differs from the reference.
    QStringList stale;
    for (const QString &entry : tablesText(ScheduleTables()))
        stale << entry.left(entry.indexOf(u'=') + 1) + u'~';
    QVERIFY(setEntries(loaded, stale));
    loadScheduleTables(path, loaded);
    const QStringList expected = tablesText(scheduleTablesValueByValue(path));
    QCOMPARE(tablesText(loaded), expected);
    // Looks in the reference, which the line above has shown equal to the loaded tables. Without
    // this, a row where both readers found nothing would pass unnoticed.
    QVERIFY2(expected.contains(shows), qPrintable(expected.join(u'\n')));
}

// Whatever the tables held before, a missing file leaves every entry disabled and empty.
void TestScheduleStore::missingFileLeavesEverythingDisabled()
{
    ScheduleTables loaded;
    QVERIFY(
        setEntries(loaded, {QStringLiteral("SchedEnable(1)=1"), QStringLiteral("SchedOn(1)=8:00"),
                            QStringLiteral("SchedDate(8)=2002-01-01")}));
    loadScheduleTables(m_dir->filePath(QStringLiteral("systimer.ini")), loaded);
    QCOMPARE(tablesText(loaded), tablesText(ScheduleTables()));
    // Loading must not create the file it failed to find.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("systimer.ini"))));
}

// What the three editors save is what the next start loads, each date in its own entry.
void TestScheduleStore::editorsFileLoadsBackIntoTheSameEntries()
{
    const QString path = m_dir->filePath(QStringLiteral("systimer.ini"));
    // Passed through all three saves, so at the end it has to hold what every editor stored.
    ScheduleTables saved;
    for (ScheduleKind kind :
         {ScheduleKind::Weekly, ScheduleKind::Special, ScheduleKind::SelfTest}) {
        ScheduleEdit edit;
        edit.kind = kind;
        for (int n = 1; n <= 7; ++n) {
            ScheduleRow &row = edit.rows[size_t(n - 1)];
            const QString tag = ScheduleFile::section(kind) + QString::number(n);
            // Odd numbers on and even ones off, so both states make the round trip.
            row.enabled = n % 2 == 1;
            row.on = QStringLiteral("on ") + tag;
            row.off = QStringLiteral("off ") + tag;
            row.date = QStringLiteral("date ") + tag;
        }
        // All three kinds go to the same path, so each save must keep the sections written before
        // it.
        saveScheduleEdit(edit, path, saved);
    }
    ScheduleTables loaded;
    loadScheduleTables(path, loaded);
    QCOMPARE(tablesText(loaded), tablesText(saved));
    // Equal tables alone would not reveal a date misplaced alike by saving and loading, so two
    // entries are checked by number: Special's third at 3, the self-test's third at 7 + 3 = 10.
    QCOMPARE(loaded.SchedDate(3), QStringLiteral("date Special3"));
    QCOMPARE(loaded.SchedDate(10), QStringLiteral("date SelfTestToLow3"));
}

// The overload without arguments has to find the file in the program folder by itself and fill
// module1().Schedule.
void TestScheduleStore::startUpLoadReadsTheProgramFolder()
{
    QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("systimer.ini")),
                           "[weekly]\r\n4Enable=1\r\n4On=6:45\r\n"));
    // That state is shared by the whole process, so it is cleared first, to prove the values come
    // from this load, and again at the end for whatever runs next.
    module1().Schedule = ScheduleTables();
    loadScheduleTables();
    QCOMPARE(module1().Schedule.SchedEnable(4), QLatin1Char('1'));
    QCOMPARE(module1().Schedule.SchedOn(4), QStringLiteral("6:45"));
    module1().Schedule = ScheduleTables();
}

QTEST_GUILESS_MAIN(TestScheduleStore)
#include "test_schedulestore.moc"
