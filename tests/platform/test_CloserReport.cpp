/*
 * Pins down with exact values what the two sides exchange: the wait the closer derives from the
 * variable's text, and the bytes of the still-open and waiting-for lines. Each line is built from
 * titles, compared byte for byte and then parsed again, once with a line feed and once with a
 * carriage return before it. A last group feeds both parsers lines that belong to neither report.
 */
#include "platform/CloserReport.h"

#include <QTest>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestCloserReport : public QObject
{
    Q_OBJECT
private slots:
    void closerWaitsAsLongAsTheMonitorAllows_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<qint64>("waitMs");
        // The margin taken off is 2 s or a quarter of the wait, whichever is less. For 40000 a
        // quarter is 10000, so 2000 comes off and 38000 stays; for 2000 a quarter is 500, which
        // leaves 1500. The two margins meet at 8000.
        QTest::newRow("the monitor's 40 s") << QByteArray("40000") << qint64(38000);
        QTest::newRow("not told: the monitor's usual wait") << QByteArray() << qint64(38000);
        QTest::newRow("a longer wait") << QByteArray("120000") << qint64(118000);
        QTest::newRow("a short wait keeps three quarters") << QByteArray("2000") << qint64(1500);
        QTest::newRow("blanks around") << QByteArray(" 10000\n") << qint64(8000);
        // The text counts as a number only as a whole. Reading the leading 40 as milliseconds
        // would leave the closer almost no time, so the usual 40 s applies, as it does for zero
        // and negative values.
        QTest::newRow("not a number") << QByteArray("40s") << qint64(38000);
        QTest::newRow("zero") << QByteArray("0") << qint64(38000);
        QTest::newRow("negative") << QByteArray("-5000") << qint64(38000);
    }
    void closerWaitsAsLongAsTheMonitorAllows()
    {
        QFETCH(QByteArray, variable);
        QFETCH(qint64, waitMs);
        QCOMPARE(CloserReport::closerWait(variable).count(), waitMs);
    }

    // The column "read" differs from "title" where the title holds control characters. Each
    // becomes one blank, so "\r\t" comes back as two blanks and the length stays the same.
    void stillOpenLinesRoundTrip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("read");
        QTest::newRow("plain") << QStringLiteral("notes.txt - Editor")
                               << QByteArray("still-open notes.txt - Editor\n")
                               << QStringLiteral("notes.txt - Editor");
        QTest::newRow("chinese, in UTF-8")
            << QStringLiteral(u"\u62a5\u544a - \u8bb0\u4e8b\u672c")
            << QByteArray(
                   "still-open \xe6\x8a\xa5\xe5\x91\x8a - \xe8\xae\xb0\xe4\xba\x8b\xe6\x9c\xac\n")
            << QStringLiteral(u"\u62a5\u544a - \u8bb0\u4e8b\u672c");
        // A line break in a title would start a line of its own.
        QTest::newRow("line breaks in the title")
            << QStringLiteral("a\nstill-open b\r\tc")
            << QByteArray("still-open a still-open b  c\n") << QStringLiteral("a still-open b  c");
        // The blank after the prefix stays even without a title, and parsing gives an empty title,
        // not the missing value that means "no report".
        QTest::newRow("empty title") << QString() << QByteArray("still-open \n") << QString();
    }
    void stillOpenLinesRoundTrip()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, line);
        QFETCH(QString, read);
        QCOMPARE(CloserReport::stillOpenLine(title), line);
        QCOMPARE(CloserReport::parseLine(line), std::optional<QString>(read));
        // The parser must drop the carriage return with the line feed, or it would end up in the
        // title.
        QCOMPARE(CloserReport::parseLine(line.chopped(1) + "\r\n"), std::optional<QString>(read));
    }

    void waitingLinesRoundTrip_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("one") << QStringList{QStringLiteral("*Untitled 1 - Mousepad")}
                             << QByteArray("waiting-for *Untitled 1 - Mousepad\n")
                             << QStringList{QStringLiteral("*Untitled 1 - Mousepad")};
        QTest::newRow("two, a tab between")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << QByteArray("waiting-for a\tb\n")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A tab or a line break in a title would split it or start a line of its own.
        QTest::newRow("control characters in a title")
            << QStringList{QStringLiteral("a\tb\nwaiting-for c")}
            << QByteArray("waiting-for a b waiting-for c\n")
            << QStringList{QStringLiteral("a b waiting-for c")};
        // The blank after the word tells this row from the next: "waiting-for" alone is an empty
        // list, while "waiting-for " is a list of one empty title.
        QTest::newRow("none left") << QStringList() << QByteArray("waiting-for\n") << QStringList();
        QTest::newRow("an empty title")
            << QStringList{QString()} << QByteArray("waiting-for \n") << QStringList{QString()};
    }
    void waitingLinesRoundTrip()
    {
        QFETCH(QStringList, titles);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, read);
        QCOMPARE(CloserReport::waitingLine(titles), line);
        QCOMPARE(CloserReport::parseWaitingLine(line), std::optional<QStringList>(read));
        QCOMPARE(CloserReport::parseWaitingLine(line.chopped(1) + "\r\n"),
                 std::optional<QStringList>(read));
        // Neither report is taken for the other.
        QCOMPARE(CloserReport::parseLine(line), std::optional<QString>());
    }

    void otherLinesAreNoReport_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("anything else") << QByteArray("closed 0x400001\n");
        // The blank belongs to the prefix. Without that check "still-openx" would be read as a
        // window titled "x".
        QTest::newRow("prefix without its blank") << QByteArray("still-openx\n");
        QTest::newRow("prefix not at the start") << QByteArray(" still-open x\n");
        QTest::newRow("waiting prefix without its blank") << QByteArray("waiting-forx\n");
    }
    void otherLinesAreNoReport()
    {
        QFETCH(QByteArray, line);
        // The expected value is an optional without content, which differs from one that holds an
        // empty title or an empty list.
        QCOMPARE(CloserReport::parseLine(line), std::optional<QString>());
        QCOMPARE(CloserReport::parseWaitingLine(line), std::optional<QStringList>());
    }
};

QTEST_GUILESS_MAIN(TestCloserReport)
#include "test_CloserReport.moc"
