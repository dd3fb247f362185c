/*
 * Checks how CloserRecordFile reads and updates SaverApp.INI, the profile in which a closer lists
 * the applications it closed. Each test puts exact bytes into a temporary Windows folder, then
 * calls read, savedFiles or markSeen on a new CloserRecordFile, so nothing carries over except
 * through the file. The rules for the flag and the counts are also tested directly on strings,
 * through isToShow and countOf. Expected results cover damaged profiles as well: missing keys, odd
 * numbers and overlong values give defined results instead of errors.
 */
#include "support/FileBytes.h"
#include "support/TempWindowsFolder.h"

#include "platform/AnsiCodec.h"
#include "power/CloserRecordFile.h"

#include <QTest>

#include <memory>

namespace {

const QString kFile = QStringLiteral("SaverApp.INI");

// KESTREL_TEST_DATA has to be a string literal, since it is joined to the slash at compile time.
QByteArray fixture(const char *name)
{
    return readFileBytes(QStringLiteral(KESTREL_TEST_DATA "/") + QLatin1String(name));
}

// A profile file from readable text; CR LF line ends and GBK, as the closer writes it.
QByteArray profile(const QStringList &lines)
{
    return toAnsi(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// Names and titles are compared as two lists in the same order, so an application without a name
// or title still holds its place in both.
QStringList namesOf(const CloserRecord &record)
{
    QStringList out;
    for (const ClosedApplication &app : record.applications)
        out << app.name;
    return out;
}

QStringList titlesOf(const CloserRecord &record)
{
    QStringList out;
    for (const ClosedApplication &app : record.applications)
        out << app.title;
    return out;
}

} // namespace

class TestCloserRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, not once per function, so every row starts with a
    // new folder. CloserRecordFile is given no path, so the folder must be in place before one is
    // used.
    void init()
    {
        m_folder = std::make_unique<TempWindowsFolder>();
        QVERIFY(m_folder->isValid());
    }
    // Runs after failed rows too. Dropping the folder here also means that the old one is gone
    // before init builds the next; assigning over it in init would create the new one first.
    void cleanup() { m_folder.reset(); }

    void readsTheApplications_data();
    void readsTheApplications();
    void onlyExactlyOneMeansToShow_data();
    void onlyExactlyOneMeansToShow();
    void countsAreLeadingDecimals_data();
    void countsAreLeadingDecimals();
    void savedFilesOfAnApplication_data();
    void savedFilesOfAnApplication();
    void markSeenWritesOnlyShowMsg_data();
    void markSeenWritesOnlyShowMsg();

private:
    std::unique_ptr<TempWindowsFolder> m_folder;
};

void TestCloserRecord::readsTheApplications_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<bool>("showMsg");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("titles");

    // Has no ShowMsg line. Rows that need one put their own [Main] and ShowMsg in front and add
    // two.mid(1), which leaves out this list's [Main] so that the section does not appear twice.
    const QStringList two = {
        QStringLiteral("[Main]"),       QStringLiteral("AppNumber=2"),
        QStringLiteral("App0=EDITPAD"), QStringLiteral("App1=LEDGER"),
        QStringLiteral("[EDITPAD]"),    QStringLiteral("Title=Report.txt - EditPad"),
        QStringLiteral("[LEDGER]"),     QStringLiteral("Title=Ledger")};
    const QStringList twoTitles = {QStringLiteral("Report.txt - EditPad"),
                                   QStringLiteral("Ledger")};
    const QStringList none;

    // Section names outside ASCII must be decoded from GBK to be read, and encoded again to find
    // the title under them.
    QTest::newRow("two applications, GBK")
        << fixture("saverapp-two-applications.ini") << true
        << QStringList{QStringLiteral("EDITPAD"), QStringLiteral("记账本")}
        << QStringList{QStringLiteral("Report.txt - EditPad"), QStringLiteral("二月账目 - 记账本")};
    QTest::newRow("ShowMsg 1")
        << profile(QStringList{QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1")} + two.mid(1))
        << true << QStringList{QStringLiteral("EDITPAD"), QStringLiteral("LEDGER")} << twoTitles;
    // The file still lists two applications, but a record that is not to be shown comes back with
    // none.
    QTest::newRow("ShowMsg 0")
        << profile(QStringList{QStringLiteral("[Main]"), QStringLiteral("ShowMsg=0")} + two.mid(1))
        << false << none << none;
    // The profile format trims blanks; quotes are the way a value keeps its leading blank.
    QTest::newRow("ShowMsg space and 1, quoted")
        << profile(QStringList{QStringLiteral("[Main]"), QStringLiteral("ShowMsg=\" 1\"")} +
                   two.mid(1))
        << false << none << none;
    QTest::newRow("ShowMsg missing") << profile(two) << false << none << none;
    QTest::newRow("no file") << QByteArray() << false << none << none;
    // A missing count is read as 0, so App0 is not listed although it is there. The flag does not
    // depend on the count and stays true.
    QTest::newRow("AppNumber missing")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("App0=EDITPAD"), QStringLiteral("[EDITPAD]"),
                    QStringLiteral("Title=Pad")})
        << true << none << none;
    QTest::newRow("AppNumber empty")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("AppNumber="), QStringLiteral("App0=EDITPAD")})
        << true << none << none;
    QTest::newRow("AppNumber not a number")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("AppNumber=two"), QStringLiteral("App0=EDITPAD")})
        << true << none << none;
    // The leading 1 counts and the rest is ignored, so App0 is listed and App1 is not.
    QTest::newRow("AppNumber with text after the number")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("AppNumber=1 window"), QStringLiteral("App0=EDITPAD"),
                    QStringLiteral("App1=LEDGER"), QStringLiteral("[EDITPAD]"),
                    QStringLiteral("Title=Pad")})
        << true << QStringList{QStringLiteral("EDITPAD")} << QStringList{QStringLiteral("Pad")};
    // With a count of 3, App1 has no key and LEDGER has no Title. Both gaps become empty strings,
    // so LEDGER stays third instead of moving up to second place.
    QTest::newRow("missing App key or Title lists an empty entry")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("AppNumber=3"), QStringLiteral("App0=EDITPAD"),
                    QStringLiteral("App2=LEDGER"), QStringLiteral("[EDITPAD]"),
                    QStringLiteral("Title=Pad"), QStringLiteral("[LEDGER]"),
                    QStringLiteral("FileNumber=1")})
        << true
        << QStringList{QStringLiteral("EDITPAD"), QStringLiteral(""), QStringLiteral("LEDGER")}
        << QStringList{QStringLiteral("Pad"), QStringLiteral(""), QStringLiteral("")};
    // Lookups ignore case, but the name is returned as written: EditPad finds the section
    // [EDITPAD] and is still listed as EditPad.
    QTest::newRow("sections and keys in any case")
        << profile({QStringLiteral("[MAIN]"), QStringLiteral("showmsg=1"),
                    QStringLiteral("APPNUMBER=1"), QStringLiteral("app0=EditPad"),
                    QStringLiteral("[EDITPAD]"), QStringLiteral("TITLE=Pad")})
        << true << QStringList{QStringLiteral("EditPad")} << QStringList{QStringLiteral("Pad")};

    // App010 is a decoy. The key number must be plain decimal without padding, so index 10 has to
    // find App10, and ZERO-PADDED must not appear among the names.
    QStringList eleven = {QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                          QStringLiteral("AppNumber=11"), QStringLiteral("App010=ZERO-PADDED")};
    QStringList elevenNames;
    for (int i = 0; i < 11; ++i) {
        elevenNames << QStringLiteral("APP-%1").arg(i);
        eleven << QStringLiteral("App%1=APP-%1").arg(i);
    }
    // None of these applications has a section, so eleven empty titles are expected; a null
    // QString compares equal to an empty one.
    QTest::newRow("the eleventh application is App10")
        << profile(eleven) << true << elevenNames << QStringList(11, QString());

    // 150 characters are written and the first 99 must come back; the rest is dropped without an
    // error.
    const QString longTitle(150, u'T');
    QTest::newRow("title cut to 99 characters")
        << profile({QStringLiteral("[Main]"), QStringLiteral("ShowMsg=1"),
                    QStringLiteral("AppNumber=1"), QStringLiteral("App0=EDITPAD"),
                    QStringLiteral("[EDITPAD]"), QStringLiteral("Title=") + longTitle})
        << true << QStringList{QStringLiteral("EDITPAD")} << QStringList{longTitle.left(99)};
}

void TestCloserRecord::readsTheApplications()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, showMsg);
    QFETCH(QStringList, names);
    QFETCH(QStringList, titles);
    // Only null means no file; an empty but non-null array would create an empty one.
    if (!bytes.isNull())
        QVERIFY(m_folder->putFile(kFile, bytes));

    const CloserRecord record = CloserRecordFile().read();

    QCOMPARE(record.showMsg, showMsg);
    QCOMPARE(namesOf(record), names);
    QCOMPARE(titlesOf(record), titles);
}

// These values go straight to isToShow, without the trimming that the profile format does on a
// value read from a file. The rows with a blank before or after the 1 therefore test the
// comparison itself.
void TestCloserRecord::onlyExactlyOneMeansToShow_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("toShow");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space before 1") << " 1" << false;
    QTest::newRow("space after 1") << "1 " << false;
    QTest::newRow("01") << "01" << false;
    QTest::newRow("11") << "11" << false;
    QTest::newRow("true") << "true" << false;
}

void TestCloserRecord::onlyExactlyOneMeansToShow()
{
    QFETCH(QString, value);
    QFETCH(bool, toShow);
    QCOMPARE(CloserRecordFile::isToShow(value), toShow);
}

// Digits are taken from the start of the text up to the first other character, so `12 files` gives
// 12 and `x3` gives 0. A minus sign is no digit either, which makes `-2` a 0 and keeps a count
// from going negative.
void TestCloserRecord::countsAreLeadingDecimals_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("count");
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("text after the number") << "12 files" << 12;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("text first") << "x3" << 0;
    QTest::newRow("negative") << "-2" << 0;
    QTest::newRow("largest a list holds") << "32767" << 32767;
    // The count is held at 32767 rather than wrapped round, so a damaged number cannot ask for a
    // longer list.
    QTest::newRow("more than a list holds") << "999999999" << 32767;
}

void TestCloserRecord::countsAreLeadingDecimals()
{
    QFETCH(QString, value);
    QFETCH(int, count);
    QCOMPARE(CloserRecordFile::countOf(value), count);
}

void TestCloserRecord::savedFilesOfAnApplication_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QStringList>("files");

    const QByteArray two = fixture("saverapp-two-applications.ini");
    QTest::newRow("three files") << two << "EDITPAD"
                                 << QStringList{QStringLiteral("C:\\My Documents\\Report.txt"),
                                                QStringLiteral("C:\\My Documents\\Budget.txt"),
                                                QStringLiteral("C:\\My Documents\\Notes.txt")};
    QTest::newRow("GBK section and file")
        << two << "记账本" << QStringList{QStringLiteral("C:\\WINDOWS\\Desktop\\待办事项.txt")};
    // An unknown application is no error: it has an empty list, just like one without a
    // FileNumber.
    QTest::newRow("no such section") << two << "PAINT" << QStringList();
    // This profile and those below have no [Main] section, so savedFiles must work from the
    // application's section alone, whatever the ShowMsg flag would say.
    QTest::newRow("FileNumber missing")
        << profile({QStringLiteral("[EDITPAD]"), QStringLiteral("File0=a.txt")}) << "EDITPAD"
        << QStringList();
    // As with applications, a gap keeps its place: File1 is missing, so c.txt stays third.
    QTest::newRow("missing file key lists an empty entry")
        << profile({QStringLiteral("[EDITPAD]"), QStringLiteral("FileNumber=3"),
                    QStringLiteral("File0=a.txt"), QStringLiteral("File2=c.txt")})
        << "EDITPAD"
        << QStringList{QStringLiteral("a.txt"), QStringLiteral(""), QStringLiteral("c.txt")};
    // File names have the same limit as titles: 99 of the 120 characters are kept.
    const QString longName(120, u'f');
    QTest::newRow("file name cut to 99 characters")
        << profile({QStringLiteral("[EDITPAD]"), QStringLiteral("FileNumber=1"),
                    QStringLiteral("File0=") + longName})
        << "EDITPAD" << QStringList{longName.left(99)};
}

void TestCloserRecord::savedFilesOfAnApplication()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, application);
    QFETCH(QStringList, files);
    QVERIFY(m_folder->putFile(kFile, bytes));
    QCOMPARE(CloserRecordFile().savedFiles(application), files);
}

void TestCloserRecord::markSeenWritesOnlyShowMsg_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("after");

    // The expected file is made by replacing bytes, without decoding, so the GBK text around the
    // flag has to come through markSeen exactly as it was.
    QByteArray two = fixture("saverapp-two-applications.ini");
    QByteArray seen = two;
    seen.replace("ShowMsg=1", "ShowMsg=0");
    QTest::newRow("record to show") << two << seen;
    // Marking a second time must succeed and leave the file byte for byte the same.
    QTest::newRow("seen already") << seen << seen;
    QTest::newRow("no file") << QByteArray() << QByteArray("[Main]\r\nShowMsg=0\r\n");
    // The new key goes at the end of [Main], before [EDITPAD]. Added at the end of the file it
    // would belong to the wrong section, and a later read would not find it.
    QTest::newRow("no ShowMsg key")
        << QByteArray("[Main]\r\nAppNumber=0\r\n[EDITPAD]\r\nTitle=Pad\r\n")
        << QByteArray("[Main]\r\nAppNumber=0\r\nShowMsg=0\r\n[EDITPAD]\r\nTitle=Pad\r\n");
}

void TestCloserRecord::markSeenWritesOnlyShowMsg()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    if (!before.isNull())
        QVERIFY(m_folder->putFile(kFile, before));

    // Has to succeed without a file too, in which case it creates one holding just the flag.
    QVERIFY(CloserRecordFile().markSeen());

    QCOMPARE(readFileBytes(m_folder->filePath(kFile)), after);
    // Read back through a new object, so that the answer comes from the file and not from anything
    // the first one kept.
    QVERIFY(!CloserRecordFile().read().showMsg);
}

QTEST_GUILESS_MAIN(TestCloserRecord)
#include "test_closerrecord.moc"
