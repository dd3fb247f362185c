/*
 * Checks how the seven rows of one schedule kind travel between a ScheduleEdit, the systimer.ini
 * file and the ScheduleTables in memory. Most tests build an edit, write it with
 * writeScheduleEdit() and read it back, either through readScheduleEdit() or key by key through
 * PrivateProfile. Others apply an edit to the tables and compare these as text with a table built
 * by hand. A kind does not use every field of a row: weekly rows have no date and self-tests have
 * no off time, so expected values are trimmed to match.
 */
#include "support/ScheduleTablesText.h"
#include "support/TempProgramFolder.h"

#include "common/ScheduleTables.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleEdit.h"
#include "schedule/ScheduleFile.h"

#include <QFile>
#include <QtTest>

#include <memory>

// Test columns hold their values as QVariant, for which the type is registered here; the macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(ScheduleKind)

namespace {

// Gives the keys of one field for all rows, as in 1On, 2On up to 7On. Joining such lists states
// the file's order: one field for seven rows, then the next field.
QStringList numbered(const char *word)
{
    QStringList keys;
    for (int n = 1; n <= 7; ++n)
        keys << QString::number(n) + QLatin1String(word);
    return keys;
}

// Every field of every row distinct, so a value in the wrong place shows.
ScheduleEdit distinctEdit(ScheduleKind kind)
{
    ScheduleEdit edit;
    edit.kind = kind;
    // Row 4, for example, gets on 4:04, off 23:30 and date 2002-04-14. Row 7 gets off 26:30, which
    // is no real time; that does no harm, as these tests treat the fields as plain text.
    for (int n = 1; n <= 7; ++n) {
        ScheduleRow &row = edit.rows[size_t(n - 1)];
        row.enabled = n == 2 || n == 7;
        row.on = QStringLiteral("%1:0%1").arg(n);
        row.off = QStringLiteral("2%1:30").arg(n - 1);
        row.date = QStringLiteral("2002-0%1-1%1").arg(n);
    }
    return edit;
}

} // namespace

class TestScheduleEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesKeysInOrder_data();
    void writesKeysInOrder();
    void readsBackWhatWasWritten_data();
    void readsBackWhatWasWritten();
    void enableFlagReadsAsNumberOne_data();
    void enableFlagReadsAsNumberOne();
    void missingFileShowsEmptyRows();
    void rowLandsInItsTableEntries_data();
    void rowLandsInItsTableEntries();
    void failedWriteStillSetsTheTables();
    void replacingKeepsOtherSections();

private:
    // Built from the current folder at each call, so it can be used once init() has run.
    QString path() const { return m_dir->filePath(QStringLiteral("systimer.ini")); }
    std::unique_ptr<TempProgramFolder> m_dir;
};

void TestScheduleEdit::init()
{
    m_dir = std::make_unique<TempProgramFolder>();
    QVERIFY(m_dir->isValid());
}

void TestScheduleEdit::writesKeysInOrder_data()
{
    QTest::addColumn<ScheduleKind>("kind");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("keys");
    // The kinds differ in their last fields: weekly ends with Off, special days add Date, and
    // self-tests go from On straight to Date.
    QTest::newRow("weekly") << ScheduleKind::Weekly << "weekly"
                            << numbered("Enable") + numbered("On") + numbered("Off");
    QTest::newRow("special days") << ScheduleKind::Special << "Special"
                                  << numbered("Enable") + numbered("On") + numbered("Off") +
                                         numbered("Date");
    QTest::newRow("self-tests") << ScheduleKind::SelfTest << "SelfTestToLow"
                                << numbered("Enable") + numbered("On") + numbered("Date");
}

// A new file shows the order of the writes.
void TestScheduleEdit::writesKeysInOrder()
{
    QFETCH(ScheduleKind, kind);
    QFETCH(QString, section);
    QFETCH(QStringList, keys);
    QVERIFY(writeScheduleEdit(distinctEdit(kind), path()));
    QCOMPARE(PrivateProfile::keys(section, path()), keys);
    // None of the values contains a bracket, so a single one means a single section header: the
    // keys were not spread over repeated sections.
    QCOMPARE(readFileBytes(path()).count('['), 1);
}

void TestScheduleEdit::readsBackWhatWasWritten_data()
{
    // Takes over the same three kinds; the keys column is simply not fetched.
    writesKeysInOrder_data();
}

void TestScheduleEdit::readsBackWhatWasWritten()
{
    QFETCH(ScheduleKind, kind);
    QFETCH(QString, section);
    ScheduleEdit edit = distinctEdit(kind);
    edit.rows[2].on.clear(); // an empty text is stored as empty
    edit.rows[3].on = QStringLiteral("  8:00 tomorrow ");
    writeScheduleEdit(edit, path());

    // Both states of the flag are written out, so an unchecked row is stored as 0 and not as a
    // missing key.
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("2Enable"), {}, 1024, path()),
             QStringLiteral("1"));
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("1Enable"), {}, 1024, path()),
             QStringLiteral("0"));
    // The default "missing" tells the two cases apart: a key that is absent would return it, a key
    // stored with no value returns the empty text.
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("3On"), QStringLiteral("missing"), 1024,
                                  path()),
             QString());

    ScheduleEdit expected = edit;
    // The file service trims the blanks around a value on reading.
    expected.rows[3].on = QStringLiteral("8:00 tomorrow");
    // Fields the kind does not store cannot come back, so they are emptied in the expected edit:
    // the date for weekly rows, the off time for self-tests.
    for (ScheduleRow &row : expected.rows) {
        if (!ScheduleFile::hasOffTime(kind))
            row.off.clear();
        if (!ScheduleFile::hasDate(kind))
            row.date.clear();
    }
    QCOMPARE(readScheduleEdit(kind, path()), expected);
}

void TestScheduleEdit::enableFlagReadsAsNumberOne_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("checked");
    // The value is compared as a number and must equal 1: "01" counts as checked, while 2, an
    // empty value and "1x" do not.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("01") << QByteArray("01") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("not a number") << QByteArray("yes") << false;
    QTest::newRow("1x is no number") << QByteArray("1x") << false;
}

void TestScheduleEdit::enableFlagReadsAsNumberOne()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, checked);
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The key's number counts from 1 and the array from 0, so 4Enable is rows[3]. The other rows
    // have no keys and must read as unchecked.
    f.write("[Special]\r\n4Enable=" + value + "\r\n");
    f.close();
    const ScheduleEdit edit = readScheduleEdit(ScheduleKind::Special, path());
    QCOMPARE(edit.rows[3].enabled, checked);
    QVERIFY(!edit.rows[2].enabled);
}

void TestScheduleEdit::missingFileShowsEmptyRows()
{
    for (ScheduleKind kind :
         {ScheduleKind::Weekly, ScheduleKind::Special, ScheduleKind::SelfTest}) {
        ScheduleEdit empty;
        empty.kind = kind;
        QCOMPARE(readScheduleEdit(kind, path()), empty);
    }
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(path()));
}

void TestScheduleEdit::rowLandsInItsTableEntries_data()
{
    QTest::addColumn<ScheduleKind>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("entries");
    // The kinds share one numbering for flags and times: weekly row n uses entry n, special day n
    // uses 7+n and self-test n uses 14+n. Dates are numbered apart: special day n uses SchedDate n
    // and self-test n uses 7+n, so self-test 7 has flag 21 and date 14.
    QTest::newRow("weekly Wednesday")
        << ScheduleKind::Weekly << 3
        << QStringList{QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=on"),
                       QStringLiteral("SchedOff(3)=off")};
    QTest::newRow("weekly Sunday")
        << ScheduleKind::Weekly << 7
        << QStringList{QStringLiteral("SchedEnable(7)=1"), QStringLiteral("SchedOn(7)=on"),
                       QStringLiteral("SchedOff(7)=off")};
    QTest::newRow("special day 1")
        << ScheduleKind::Special << 1
        << QStringList{QStringLiteral("SchedEnable(8)=1"), QStringLiteral("SchedOn(8)=on"),
                       QStringLiteral("SchedOff(8)=off"), QStringLiteral("SchedDate(1)=date")};
    QTest::newRow("special day 7")
        << ScheduleKind::Special << 7
        << QStringList{QStringLiteral("SchedEnable(14)=1"), QStringLiteral("SchedOn(14)=on"),
                       QStringLiteral("SchedOff(14)=off"), QStringLiteral("SchedDate(7)=date")};
    QTest::newRow("self-test 1") << ScheduleKind::SelfTest << 1
                                 << QStringList{QStringLiteral("SchedEnable(15)=1"),
                                                QStringLiteral("SchedOn(15)=on"),
                                                QStringLiteral("SchedDate(8)=date")};
    QTest::newRow("self-test 7") << ScheduleKind::SelfTest << 7
                                 << QStringList{QStringLiteral("SchedEnable(21)=1"),
                                                QStringLiteral("SchedOn(21)=on"),
                                                QStringLiteral("SchedDate(14)=date")};
}

// One enabled row among unchecked empty ones: the others set their entries to "0" and empty.
void TestScheduleEdit::rowLandsInItsTableEntries()
{
    QFETCH(ScheduleKind, kind);
    QFETCH(int, n);
    QFETCH(QStringList, entries);
    ScheduleEdit edit;
    edit.kind = kind;
    // All fields are filled whatever the kind, so a weekly date or a self-test off time that
    // wrongly reached the tables would show in the comparison.
    edit.rows[size_t(n - 1)] =
        ScheduleRow{true, QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("date")};

    ScheduleTables tables;
    applyScheduleEdit(edit, tables);

    ScheduleTables expected;
    // The first entry of the kind. The seven flags from there are set to 0 before the row under
    // test puts its own back to 1; entries of the other kinds keep their defaults and so must be
    // left untouched by applyScheduleEdit().
    const int first = kind == ScheduleKind::Weekly ? 1 : kind == ScheduleKind::Special ? 8 : 15;
    for (int k = first; k < first + 7; ++k)
        expected.SchedEnable(k) = QLatin1Char('0');
    QVERIFY(setEntries(expected, entries));
    QCOMPARE(tablesText(tables), tablesText(expected));
}

void TestScheduleEdit::failedWriteStillSetsTheTables()
{
    const QString unwritable = m_dir->filePath(QStringLiteral("no-such-folder/systimer.ini"));
    ScheduleTables tables;
    // The return value reports the file alone. The tables take the new schedule anyway: row 2 is
    // enabled and row 4 starts at 4:04, as distinctEdit() made them.
    QVERIFY(!saveScheduleEdit(distinctEdit(ScheduleKind::Weekly), unwritable, tables));
    QVERIFY(!QFile::exists(unwritable));
    QCOMPARE(tables.SchedEnable(2), QLatin1Char('1'));
    QCOMPARE(tables.SchedOn(4), QStringLiteral("4:04"));
}

void TestScheduleEdit::replacingKeepsOtherSections()
{
    writeScheduleEdit(distinctEdit(ScheduleKind::Special), path());
    writeScheduleEdit(distinctEdit(ScheduleKind::SelfTest), path());
    ScheduleEdit changed = distinctEdit(ScheduleKind::Special);
    // Row 1 goes from unchecked to checked and its on time from text to empty, so old values have
    // to be overwritten, also by nothing.
    changed.rows[0] =
        ScheduleRow{true, QString(), QStringLiteral("23:00"), QStringLiteral("2002-10-01")};
    writeScheduleEdit(changed, path());

    QCOMPARE(readScheduleEdit(ScheduleKind::Special, path()), changed);
    // The self-tests stand behind the replaced section in the file and must read back as first
    // written, apart from the off times they never stored.
    ScheduleEdit selfTests = distinctEdit(ScheduleKind::SelfTest);
    for (ScheduleRow &row : selfTests.rows)
        row.off.clear();
    QCOMPARE(readScheduleEdit(ScheduleKind::SelfTest, path()), selfTests);
}

QTEST_GUILESS_MAIN(TestScheduleEdit)
#include "test_scheduleedit.moc"
