/*
 * Checks the stepping of dates to the next and previous day, the reading of event records from
 * bytes and from disk, and the day grid that shows them. Record bytes go through DayRecords,
 * DayGrid turns the records of one date into counts per cell, and the tests compare those counts
 * as short texts. A cell number joins kind and hour as code times 24 plus hour, so code 1 at 14 is
 * cell 38. The tests build their own records and grids and share no state.
 */
#include "records/CalendarDates.h"
#include "records/DayRecords.h"
#include "support/FileBytes.h"
#include "ui/DayGrid.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One 20-byte record as the program writes it.
QByteArray rec(const char *date, const char *hour, char code)
{
    // The code is the 17th character: two opening bytes, ten of date, a space, two of hour and a
    // space come before it. The quote, carriage return and line feed then bring the length to 20.
    return QByteArray("\"\n") + date + ' ' + hour + ' ' + code + "\"\r\n";
}

DayRecords parsed(const QByteArray &file)
{
    // Each call starts from an empty DayRecords, so the records of two calls never mix.
    DayRecords records;
    records.parse(file);
    return records;
}

// "cell:count" for every marked cell of the day.
QStringList marks(const DayRecords &records, const QString &date)
{
    // A new grid per call keeps the counts of an earlier date out of the result. Cells are walked
    // upwards, so expected lists go by cell number and not by the order of the records in the
    // file.
    DayGrid grid;
    grid.ShowDay(records, date);
    QStringList out;
    for (int cell = 0; cell < DayGrid::CellCount; ++cell) {
        // Cells that count zero are left out. An empty list therefore means that nothing is
        // marked, and a stray mark anywhere makes a comparison fail.
        if (grid.count(cell))
            out << QStringLiteral("%1:%2").arg(cell).arg(grid.count(cell));
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and runs a slot once per row where a slot of the same
// name with _data exists. Because the class is declared in a source file, its moc output has to be
// included at the end.
class TestCalendar : public QObject
{
    Q_OBJECT

private slots:
    void stepsDays_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        // Each row: a day, the day after it and the day before it.
        QTest::newRow("year end") << "2002-12-31"
                                  << "2003-01-01"
                                  << "2002-12-30";
        QTest::newRow("new year") << "2003-01-01"
                                  << "2003-01-02"
                                  << "2002-12-31";
        // 2000 is divisible by 400 and so has a February 29. 1900, further down, is divisible by
        // 100 but not by 400, so its February 28 is followed by March 1.
        QTest::newRow("leap february 28") << "2000-02-28"
                                          << "2000-02-29"
                                          << "2000-02-27";
        QTest::newRow("leap february 29") << "2000-02-29"
                                          << "2000-03-01"
                                          << "2000-02-28";
        QTest::newRow("march after leap") << "2000-03-01"
                                          << "2000-03-02"
                                          << "2000-02-29";
        QTest::newRow("century not leap") << "1900-02-28"
                                          << "1900-03-01"
                                          << "1900-02-27";
        QTest::newRow("march after common") << "2001-03-01"
                                            << "2001-03-02"
                                            << "2001-02-28";
        QTest::newRow("30-day month end") << "2002-04-30"
                                          << "2002-05-01"
                                          << "2002-04-29";
        QTest::newRow("after 30-day month") << "2002-05-01"
                                            << "2002-05-02"
                                            << "2002-04-30";
        QTest::newRow("31st of a long month") << "2002-07-31"
                                              << "2002-08-01"
                                              << "2002-07-30";
        QTest::newRow("after july") << "2002-08-01"
                                    << "2002-08-02"
                                    << "2002-07-31";
        QTest::newRow("30th of a long month") << "2002-08-30"
                                              << "2002-08-31"
                                              << "2002-08-29";
        // The range ends hold instead of wrapping: the day before 0001-01-01 is that day itself,
        // as is the day after 9999-12-31 in the next row.
        QTest::newRow("first year") << "0001-01-01"
                                    << "0001-01-02"
                                    << "0001-01-01";
        QTest::newRow("last year") << "9999-12-31"
                                   << "9999-12-31"
                                   << "9999-12-30";
    }

    void stepsDays()
    {
        QFETCH(QString, from);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        QCOMPARE(nextDate(from), next);
        QCOMPARE(previousDate(from), previous);
    }

    void skipsMalformedRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        // 16 characters stand before the carriage return, one short of the 17 that reach the code.
        QTest::newRow("short line") << QByteArray("\"\n2002-01-24 14\"\r\n");
        QTest::newRow("empty line") << QByteArray("\r\n");
        QTest::newRow("hour not a number") << rec("2002-01-24", "1x", '1');
        // Taken as valid, hour 24 with code 1 would give 24 + 24 = 48, the cell of code 2 at hour
        // 0.
        QTest::newRow("hour 24") << rec("2002-01-24", "24", '1');
        // Code 3 at 14 would give 72 + 14 = 86, past 71, the cell of code 2 at 23.
        QTest::newRow("code 3") << rec("2002-01-24", "14", '3');
        QTest::newRow("code not a number") << rec("2002-01-24", "14", '-');
        // Shaped like a record, but a carriage return inside ends the line early.
        QTest::newRow("carriage return inside a record")
            << QByteArray("\"\n2002-01-24 14\r1\"\r\n");
    }

    void skipsMalformedRecords()
    {
        QFETCH(QByteArray, line);
        // The bad line stands between two good records. Cell 38 shows that the record before it is
        // kept, cell 15 that reading picks up again at the right place after it.
        const DayRecords records =
            parsed(rec("2002-01-24", "14", '1') + line + rec("2002-01-24", "15", '0'));
        QCOMPARE(marks(records, QStringLiteral("2002-01-24")),
                 (QStringList{QStringLiteral("15:1"), QStringLiteral("38:1")}));
    }

    // A final record without its line end still counts; the 18th character onwards is not read.
    void readsRecordsAsTheReaderDoes()
    {
        // The second record has no closing quote and ends in a carriage return alone; the third
        // ends with the data. The cells are 0 + 0 = 0, 24 + 5 = 29 and 48 + 23 = 71.
        const DayRecords records = parsed(QByteArray("\"\n2002-01-24 00 0\"\r\n") +
                                          "\"\n2002-01-24 23 2" + "\r\"\n2002-01-24 05 1");
        QCOMPARE(
            marks(records, QStringLiteral("2002-01-24")),
            (QStringList{QStringLiteral("0:1"), QStringLiteral("29:1"), QStringLiteral("71:1")}));
    }

    void marksOnlyTheDayShown()
    {
        // The three code 1 records of the 24th give 38:3 although the last of them follows a
        // record of the 25th, so the records of a day need not be adjacent. The code 2 record goes
        // to 48 + 14 = 62.
        const DayRecords records =
            parsed(rec("2002-01-23", "14", '1') + rec("2002-01-24", "14", '1') +
                   rec("2002-01-24", "14", '1') + rec("2002-01-24", "14", '2') +
                   rec("2002-01-25", "14", '1') + rec("2002-01-24", "14", '1'));
        // Two mains failures and a UPS fault land in one hour, counted per kind.
        QCOMPARE(marks(records, QStringLiteral("2002-01-24")),
                 (QStringList{QStringLiteral("38:3"), QStringLiteral("62:1")}));
        QCOMPARE(marks(records, QStringLiteral("2002-01-23")), QStringList{QStringLiteral("38:1")});
        QCOMPARE(marks(records, QStringLiteral("2002-01-26")), QStringList());
        // The date has to be written with leading zeros as in the records; this form of the same
        // day finds nothing.
        QCOMPARE(marks(records, QStringLiteral("2002-1-24")), QStringList());
    }

    // Read from disk through a mapping: the file gives what its bytes in memory give,
    // whether its records are as written, mixed with other lines or without a last line end.
    void loadsAsInMemory_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("records as written")
            << rec("2002-01-24", "14", '1') + rec("2002-01-25", "03", '0') +
                   rec("2002-01-24", "14", '1')
            << QStringList{QStringLiteral("38:2")};
        QByteArray mixed = rec("2002-01-24", "14", '1') + rec("2002-01-25", "03", '0');
        // This record lacks the line feed and takes 19 bytes, and the text after it takes 73. The
        // next record thus starts at byte 40 + 19 + 73 = 132, which is no multiple of 20, so
        // stepping by whole records would lose its place here.
        mixed += "\"\n2002-01-24 14 2\"\r" + QByteArray(70, 'x') + "\r\r\n";
        // The line with a leading line feed reads no digits.
        mixed += rec("2002-01-24", "23", '2') + "\n\"\n2002-01-25 03 0\"\r\n";
        mixed += rec("2002-01-24", "14", '1') + "\"\n2002-01-24 05 1";
        QTest::newRow("mixed with other lines")
            << mixed
            << QStringList{QStringLiteral("29:1"), QStringLiteral("38:2"), QStringLiteral("62:1"),
                           QStringLiteral("71:1")};
        QTest::newRow("carriage return last")
            << rec("2002-01-24", "14", '1') + "\"\n2002-01-24 05 1\"\r"
            << QStringList{QStringLiteral("29:1"), QStringLiteral("38:1")};
    }

    void loadsAsInMemory()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, marked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DateRec.rec"));
        QVERIFY(writeFileBytes(path, file));

        // The parsed bytes are the reference for the loaded file. Comparing the total as well as
        // two days also catches a difference that leaves the marks alike.
        const DayRecords whole = parsed(file);
        DayRecords loaded;
        loaded.load(path);
        QCOMPARE(loaded.count(), whole.count());
        for (const char *date : {"2002-01-24", "2002-01-25"})
            QCOMPARE(marks(loaded, QLatin1String(date)), marks(whole, QLatin1String(date)));
        // The fixed list guards against both ways of reading being wrong in the same manner.
        QCOMPARE(marks(loaded, QStringLiteral("2002-01-24")), marked);
    }

    void clearDayStartsCountsAfresh()
    {
        const DayRecords records =
            parsed(rec("2002-01-24", "14", '1') + rec("2002-01-24", "14", '1'));
        DayGrid grid;
        grid.ShowDay(records, QStringLiteral("2002-01-24"));
        grid.ClearDay();
        grid.ShowDay(records, QStringLiteral("2002-01-25"));
        // The two records of the 24th must not survive the clearing. When that day is shown again
        // below, the count has to be 2, not 4.
        QCOMPARE(grid.count(38), 0);
        grid.ClearDay();
        grid.ShowDay(records, QStringLiteral("2002-01-24"));
        QCOMPARE(grid.count(38), 2);
    }

    void placesMarkers_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QRect>("marker");
        QTest::addColumn<QRect>("count");
        QTest::addColumn<uint>("colour");
        // Hours are 600 apart in rows of twelve: hour 5 lies at 255 + 5 * 600 = 3255, and hour 14
        // at 255 + 2 * 600 = 1455 in the lower row, 1900 further down. The count stands 300 to the
        // right of its marker and 30 higher. The colour goes with the kind, not the hour.
        QTest::newRow("schedule down at 00")
            << 0 << QRect(255, 1100, 210, 180) << QRect(555, 1070, 120, 240) << uint(16711680);
        QTest::newRow("low battery at 23")
            << 71 << QRect(6855, 3710, 210, 180) << QRect(7155, 3680, 120, 240) << uint(255);
        QTest::newRow("mains failure at 14")
            << 38 << QRect(1455, 3355, 210, 180) << QRect(1755, 3325, 120, 240) << uint(65535);
        // Three kinds in hour 5 stack 355 twips apart in the upper row.
        QTest::newRow("hour 5 schedule")
            << 5 << QRect(3255, 1100, 210, 180) << QRect(3555, 1070, 120, 240) << uint(16711680);
        QTest::newRow("hour 5 mains")
            << 29 << QRect(3255, 1455, 210, 180) << QRect(3555, 1425, 120, 240) << uint(65535);
        QTest::newRow("hour 5 battery")
            << 53 << QRect(3255, 1810, 210, 180) << QRect(3555, 1780, 120, 240) << uint(255);
    }

    void placesMarkers()
    {
        QFETCH(int, cell);
        QFETCH(QRect, marker);
        QFETCH(QRect, count);
        QFETCH(uint, colour);
        QCOMPARE(DayGrid::markerPlace(cell), marker);
        QCOMPARE(DayGrid::countPlace(cell), count);
        QCOMPARE(uint(DayGrid::markerColour(cell)), colour);
    }

    // Every marker lies inside the hour cell it belongs to.
    void markersStayInTheirHourCell()
    {
        for (int cell = 0; cell < DayGrid::CellCount; ++cell) {
            // The remainder drops the kind: cells 14, 38 and 62 all belong to the hour cell of 14.
            const QRect hourCell = DayGrid::hourCellPlace(cell % DayGrid::HourCount);
            QVERIFY2(hourCell.contains(DayGrid::markerPlace(cell)),
                     qPrintable(QString::number(cell)));
            QVERIFY2(hourCell.contains(DayGrid::countPlace(cell)),
                     qPrintable(QString::number(cell)));
        }
        // Pins one hour cell to fixed numbers, since the loop would also pass with cells that are
        // far too large.
        QCOMPARE(DayGrid::hourCellPlace(14), QRect(1380, 2715, 600, 1605));
    }
};

// No GUI application is needed: the grid is checked through its counts, rectangles and colours,
// without a window.
QTEST_GUILESS_MAIN(TestCalendar)
#include "test_calendar.moc"
