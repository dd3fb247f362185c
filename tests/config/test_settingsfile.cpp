/*
 * Pins down the format of Kestrel.ini with real files in a temporary folder: one line of ten
 * numbers, a quoted phone number and the language. Reading fills the record from left to right and
 * stops at the first bad field, so the read tests start from known values and see which were
 * replaced. Writing is compared byte for byte, and failed writes must leave the old contents. The
 * test functions share the folder, and init clears only Kestrel.ini, so what else a test puts
 * there is still present for later ones.
 */
#include "config/SettingsFile.h"
#include "config/SettingsRecord.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include <sys/stat.h>

namespace {

using Items = std::array<int16_t, SettingsRecord::ItemCount>;

// The items stand in file order, but the phone number, field 11 of the line, is kept apart:
// items[9] is field 10 (DialOptions) and items[10] is field 12 (Language).
SettingsRecord record(const Items &items, const QString &phone)
{
    SettingsRecord r;
    r.items = items;
    r.PhoneNumber = phone;
    return r;
}

// What the record held before the file was read: distinct from every value a
// row reads, so a field that keeps its previous value shows.
SettingsRecord previous()
{
    return record({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, QStringLiteral("old"));
}

// The same record twice, as numbers and as the line that a write must give; a change to one needs
// the same change in the other and in kestrel-example.ini.
const Items exampleItems{0, 10, 0, 3, 0, 2, 30, 0, 1, 100, 0};
const QByteArray exampleLine = "0,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n";

} // namespace

// Lets the record be a column type in the data tables; it must stand outside any namespace and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(SettingsRecord)

class TestSettingsFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Kestrel.ini")); }

private slots:
    void init() { QFile::remove(iniPath()); }

    // Where reading stops early, expected holds the fields read so far and 7 or "old" for the
    // rest. The problem texts count fields from 1 in file order.
    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<SettingsRecord>("expected");
        QTest::addColumn<QString>("problem"); // why the record is not whole

        const SettingsRecord example = record(exampleItems, QStringLiteral("6601234"));
        QTest::newRow("example line, CR LF") << exampleLine << true << example << QString();
        QTest::newRow("LF only") << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234\",0\n") << true
                                 << example << QString();
        QTest::newRow("no line end") << exampleLine.chopped(2) << true << example << QString();
        QTest::newRow("later lines ignored") << exampleLine + "9,9,9,9,9,9,9,9,9,9,\"x\",9\r\n"
                                             << true << example << QString();
        QTest::newRow("spaces around fields")
            << QByteArray(" 0 , 10,0 ,3,0,2,30,0,1, 100 ,  \"6601234\" , 0 \r\n") << true << example
            << QString();
        QTest::newRow("empty phone number")
            << QByteArray("0,10,0,3,0,2,30,0,1,100,\"\",1\r\n") << true
            << record({0, 10, 0, 3, 0, 2, 30, 0, 1, 100, 1}, QString()) << QString();
        // Quotes protect the comma, which would otherwise end the field, and the outer blanks,
        // which the next row loses without quotes.
        QTest::newRow("blanks and commas inside quotes kept")
            << QByteArray("0,10,0,3,0,2,30,0,1,100,\" 0,66 01 \",0\r\n") << true
            << record(exampleItems, QStringLiteral(" 0,66 01 ")) << QString();
        QTest::newRow("unquoted phone number trimmed")
            << QByteArray("0,10,0,3,0,2,30,0,1,100, 6601234 ,0\r\n") << true << example
            << QString();
        // The reader accepts the full range of int16_t and makes no judgement on meaning: -1
        // passes as a language.
        QTest::newRow("16-bit limits")
            << QByteArray("-32768,32767,0,0,0,0,0,0,0,0,\"\",-1\r\n") << true
            << record({-32768, 32767, 0, 0, 0, 0, 0, 0, 0, 0, -1}, QString()) << QString();

        Items firstFive{1, 2, 3, 4, 5, 7, 7, 7, 7, 7, 7};
        QTest::newRow("only the first five fields")
            << QByteArray("1,2,3,4,5\r\n") << false << record(firstFive, QStringLiteral("old"))
            << QStringLiteral("it ends before field 6 (WarnLeadMin)");
        // The 3 after the bad field is a good number, yet item 4 stays 7: reading does not resume
        // after a failure.
        QTest::newRow("not a number stops reading")
            << QByteArray("0,10,x,3,0,2,30,0,1,100,\"6601234\",0\r\n") << false
            << record({0, 10, 7, 7, 7, 7, 7, 7, 7, 7, 7}, QStringLiteral("old"))
            << QStringLiteral("field 3 (BattLifeSec) is not a 16-bit number");
        // Blanks are dropped around a field, not inside it, so 1 0 is neither 10 nor 1.
        QTest::newRow("digits then junk is not a number")
            << QByteArray("0,10,0,3,0,2,30,0,1,1 0,\"6601234\",0\r\n") << false
            << record({0, 10, 0, 3, 0, 2, 30, 0, 1, 7, 7}, QStringLiteral("old"))
            << QStringLiteral("field 10 (DialOptions) is not a 16-bit number");
        // An empty field does not count as 0; BattLifeMin keeps its 7.
        QTest::newRow("empty field is not a number")
            << QByteArray("0,,0,3,0,2,30,0,1,100,\"6601234\",0\r\n") << false
            << record({0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, QStringLiteral("old"))
            << QStringLiteral("field 2 (BattLifeMin) is not a 16-bit number");
        QTest::newRow("above 16 bits")
            << QByteArray("0,10,32768,3,0,2,30,0,1,100,\"6601234\",0\r\n") << false
            << record({0, 10, 7, 7, 7, 7, 7, 7, 7, 7, 7}, QStringLiteral("old"))
            << QStringLiteral("field 3 (BattLifeSec) is not a 16-bit number");
        QTest::newRow("below 16 bits")
            << QByteArray("-32769,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n") << false << previous()
            << QStringLiteral("field 1 (UpsPort) is not a 16-bit number");
        // Twenty digits, too many for 64 bits as well, so a wider number type alone would not
        // catch this.
        QTest::newRow("many digits do not overflow")
            << QByteArray("99999999999999999999,1\r\n") << false << previous()
            << QStringLiteral("field 1 (UpsPort) is not a 16-bit number");
        // Without the closing quote the rest of the line, its last comma and 0 included, cannot be
        // told from the number, so neither field 11 nor field 12 is taken.
        QTest::newRow("unclosed quote keeps phone and language")
            << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234,0\r\n") << false
            << record({0, 10, 0, 3, 0, 2, 30, 0, 1, 100, 7}, QStringLiteral("old"))
            << QStringLiteral("field 11 (PhoneNumber) has no closing quote");
        // The phone number comes before the language, so it is already replaced when the line
        // ends.
        QTest::newRow("language missing after phone")
            << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234\"\r\n") << false
            << record({0, 10, 0, 3, 0, 2, 30, 0, 1, 100, 7}, QStringLiteral("6601234"))
            << QStringLiteral("it ends before field 12 (Language)");
        QTest::newRow("empty file")
            << QByteArray() << false << previous() << QStringLiteral("empty");
    }

    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        QFETCH(SettingsRecord, expected);
        QFETCH(QString, problem);
        QVERIFY(writeFileBytes(iniPath(), bytes));
        SettingsRecord r = previous();
        const SettingsFileRead read = readSettingsFile(iniPath(), r);
        QCOMPARE(read.complete, complete);
        QCOMPARE(read.problem, problem);
        // Items and phone number are compared apart so that a failure names the part that differs.
        QCOMPARE(r.items, expected.items);
        QCOMPARE(r.PhoneNumber, expected.PhoneNumber);
    }

    void readGbkFixture()
    {
        SettingsRecord r;
        QVERIFY(readSettingsFile(QStringLiteral(KESTREL_TEST_DATA "/kestrel-gbk-phone.ini"), r));
        QCOMPARE(r.PhoneNumber, QString::fromUtf8("总机 8800"));
        // The inner parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(r.items, (Items{1, 5, 0, 1, 30, 1, 60, 10, 2, 11, 1}));
    }

    void unreadableFileChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing file") << QStringLiteral("absent.ini") << "no such file";
        QTest::newRow("a folder") << QStringLiteral("folder.ini") << "a folder, not a file";
        QTest::newRow("a FIFO would block") << QStringLiteral("fifo.ini") << "a FIFO, not a file";
    }

    void unreadableFileChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // The folder and the FIFO are made again for each row; from the second row on they exist
        // already, so the results are not checked.
        QDir(m_dir.path()).mkdir(QStringLiteral("folder.ini"));
        ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo.ini"))).constData(), 0600);
        SettingsRecord r = previous();
        // Opening a FIFO to read waits for a writer, so the reader has to see the file type first;
        // one that opened it would hang here.
        const SettingsFileRead read = readSettingsFile(m_dir.filePath(name), r);
        QVERIFY(!read);
        QCOMPARE(read.problem, problem);
        QCOMPARE(r, previous());
    }

    // Only 0 is English. 1 and 2 both give 1000, the amount that is added to a text id for
    // Chinese.
    void derivedValues_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("offset");
        QTest::newRow("English") << 0 << 0;
        QTest::newRow("Chinese") << 1 << 1000;
        QTest::newRow("language 2") << 2 << 1000;
    }

    void derivedValues()
    {
        QFETCH(int, language);
        QFETCH(int, offset);
        QVERIFY(writeFileBytes(
            iniPath(),
            QStringLiteral("0,10,0,3,0,2,30,1,1,100,\"\",%1\r\n").arg(language).toLatin1()));
        SettingsRecord r;
        QVERIFY(readSettingsFile(iniPath(), r));
        QCOMPARE(int(languageOffsetAtStart(r[SettingsRecord::Language])), offset);
    }

    // The old 200 bytes are longer than the 37 of the new line, so bytes left over from an
    // overwrite in place would show.
    void writeExactBytes()
    {
        // A longer old file is replaced whole.
        QVERIFY(writeFileBytes(iniPath(), QByteArray(200, 'x')));
        QString error;
        QVERIFY(
            writeSettingsFile(iniPath(), record(exampleItems, QStringLiteral("6601234")), &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(readFileBytes(iniPath()), exampleLine);
        QCOMPARE(readFileBytes(iniPath()),
                 readFileBytes(QStringLiteral(KESTREL_TEST_DATA "/kestrel-example.ini")));
        // No second file may remain beside the result. writeFailureIsReported leaves a file named
        // plain in the shared folder, so this test and rejectsUnstorablePhoneNumber have to stay
        // above it: QtTest runs the functions in the order declared.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("Kestrel.ini")});
    }

    void roundTrip_data()
    {
        QTest::addColumn<SettingsRecord>("written");
        QTest::newRow("empty phone number")
            << record({0, 10, 0, 3, 0, 2, 30, 0, 1, 100, 1}, QString());
        // Language 2 and the numbers at the limits come back as they were: the file keeps what the
        // record holds, with no tidying.
        QTest::newRow("negative and extreme numbers")
            << record({-1, -32768, 32767, 0, 999, 99, 0, 10, 4, 111, 2}, QStringLiteral("1"));
        QTest::newRow("Chinese, commas and blanks in the phone number")
            << record(exampleItems, QString::fromUtf8(" 总机, 8800 "));
    }

    void roundTrip()
    {
        QFETCH(SettingsRecord, written);
        QVERIFY(writeSettingsFile(iniPath(), written));
        QVERIFY(readFileBytes(iniPath()).endsWith("\r\n"));
        SettingsRecord r = previous();
        QVERIFY(readSettingsFile(iniPath(), r));
        QCOMPARE(r, written);
    }

    void rejectsUnstorablePhoneNumber_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::newRow("double quote") << QStringLiteral("66\"01");
        QTest::newRow("CR") << QStringLiteral("6601\r");
        QTest::newRow("LF") << QStringLiteral("66\n01");
        QTest::newRow("tab") << QStringLiteral("66\t01");
        // Split in two because a hex escape takes all the hex digits that follow: \x1b6601 would
        // be read as one number.
        QTest::newRow("escape") << QStringLiteral("\x1b"
                                                  "6601");
        QTest::newRow("DEL") << QStringLiteral("6601\x7f");
        QTest::newRow("C1 control") << QString::fromUtf8("66\u008501");
        QTest::newRow("not in GBK") << QString::fromUtf8("66\U0001F60001");
    }

    void rejectsUnstorablePhoneNumber()
    {
        QFETCH(QString, phone);
        QVERIFY(!isStorablePhoneNumber(phone));
        // A good file is in place first, to show that the refusal comes before the file is
        // touched.
        QVERIFY(writeFileBytes(iniPath(), exampleLine));
        QString error;
        QVERIFY(!writeSettingsFile(iniPath(), record(exampleItems, phone), &error));
        QVERIFY(error.contains(QStringLiteral("phone number")));
        QCOMPARE(readFileBytes(iniPath()), exampleLine);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("Kestrel.ini")});
    }

    void writeFailureIsReported_data()
    {
        QTest::addColumn<QString>("path");
        // Running as root, permissions do not stop a write; a parent that is a
        // regular file or a folder at the file's place does.
        QTest::newRow("parent is a file") << QStringLiteral("plain/Kestrel.ini");
        QTest::newRow("folder in the way") << QStringLiteral("taken");
    }

    void writeFailureIsReported()
    {
        QFETCH(QString, path);
        // Both obstacles are made for both rows. plain is a file, so nothing can be created below
        // it; taken is a folder, which a file cannot replace.
        QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("plain")), "x"));
        QDir(m_dir.path()).mkdir(QStringLiteral("taken"));
        const QString full = m_dir.filePath(path);
        QString error;
        QVERIFY(!writeSettingsFile(full, record(exampleItems, QString()), &error));
        QVERIFY2(error.contains(full), qPrintable(error));
        QCOMPARE(readFileBytes(m_dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
        QVERIFY(QFileInfo(full).isDir() == (path == QLatin1String("taken")));
    }

    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<bool>("languageAlone");
        QTest::newRow("the whole record") << false;
        QTest::newRow("the language alone") << true;
    }

    // A write that breaks off (a full disk) leaves the old settings readable and nothing beside.
    void failedWriteKeepsOldFile()
    {
        QFETCH(bool, languageAlone);
        QVERIFY(writeFileBytes(iniPath(), exampleLine));
        QString error;
        bool written = true;
        {
            // The block ends the life of limit before the checks, which then run without it.
            const FileSizeLimit limit(8);
            QVERIFY(limit.isActive());
            written =
                languageAlone
                    ? writeSettingsLanguage(iniPath(), 1, &error)
                    : writeSettingsFile(iniPath(), record(exampleItems, QString(60, u'9')), &error);
        }
        QVERIFY(!written);
        QVERIFY2(error.contains(iniPath()), qPrintable(error));
        QCOMPARE(readFileBytes(iniPath()), exampleLine);
        // Other cases leave their own obstacles in the folder; only ours count.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral("*Kestrel.ini*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("Kestrel.ini")});
    }

    // The language alone, for a desktop whose record in memory is the service's: every other
    // byte of its own file stays, whatever a hand left there.
    void languageAloneIsWritten_data()
    {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("English to Chinese")
            << exampleLine << 1 << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n");
        // The x after the closing quote, the blanks and the second line all stay; one character
        // changes, the 0 before the last blank of the first line.
        QTest::newRow("blanks, LF only and a second line kept")
            << QByteArray(" 1 , 10,0,3,0,2,30,0,1,100 , \"66 01\" x, 0 \nnote,1,2\n") << 1
            << QByteArray(" 1 , 10,0,3,0,2,30,0,1,100 , \"66 01\" x, 1 \nnote,1,2\n");
        // GBK bytes of the phone number and a comma inside its quotes stay as they are.
        QTest::newRow("GBK phone number with a comma")
            << QByteArray("1,0,6,0,3,0,30,1,2,0,\"\xd7\xdc\xbb\xfa,8\",1\r\n") << 0
            << QByteArray("1,0,6,0,3,0,30,1,2,0,\"\xd7\xdc\xbb\xfa,8\",0\r\n");
        // The field is replaced whole, two digits by one, and what follows moves up.
        QTest::newRow("hand-edited language of two digits, then more fields")
            << QByteArray("1,0,6,0,3,0,30,1,2,0,\"\",12,extra\r\n") << 0
            << QByteArray("1,0,6,0,3,0,30,1,2,0,\"\",0,extra\r\n");
        // Nothing whole to keep: the record a start reads, as a full save writes it.
        QTest::newRow("no file") << QByteArray() << 1
                                 << QByteArray("0,0,0,0,0,0,0,0,0,0,\"\",1\r\n");
        // The four fields that could be read are kept; the numbers after them are written as 0 and
        // the phone number as empty.
        QTest::newRow("cut short")
            << QByteArray("1,10,0,3\r\n") << 1 << QByteArray("1,10,0,3,0,0,0,0,0,0,\"\",1\r\n");
    }

    void languageAloneIsWritten()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, language);
        QFETCH(QByteArray, after);
        // A null array is not the same as an empty one: it leaves the path without a file, as init
        // made it.
        if (!before.isNull())
            QVERIFY(writeFileBytes(iniPath(), before));
        QString error;
        QVERIFY2(writeSettingsLanguage(iniPath(), int16_t(language), &error), qPrintable(error));
        QCOMPARE(readFileBytes(iniPath()), after);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
