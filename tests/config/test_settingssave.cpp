// The settings dialog's load and save without the window: the form a record shows,
// and what a save writes to the record, the derived values and Kestrel.ini.
#include "config/SettingsFile.h"
#include "config/SettingsForm.h"
#include "config/SettingsSave.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Items = std::array<int16_t, SettingsRecord::ItemCount>;

// With {} as the only argument the items are all 0 and the phone number is empty, the record of a
// missing file.
SettingsRecord record(const Items &items, const QString &phone = {})
{
    SettingsRecord r;
    r.items = items;
    r.PhoneNumber = phone;
    return r;
}

// The form of the example file: COM1, 10 min 0 s, 3 min 0 s, 2 min, 30 s, "30 S",
// modem COM1, dial on mains failure, 6601234, English.
SettingsForm exampleForm()
{
    // The form's numbers are partly the record's: upsOption is the port itself, but the modem
    // group counts down, so that 9 is port 1, 8 is port 2 and 6 is port 4. txt holds items 1 to 6
    // as text, cob is the delay item, and check1 is the three decimal digits of DialOptions,
    // hundreds first: 100 is {true, false, false}.
    SettingsForm f;
    f.upsOption = 1;
    f.modemOption = 9;
    f.txt = {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("3"),
             QStringLiteral("0"),  QStringLiteral("2"), QStringLiteral("30")};
    f.cob = 0;
    f.check1 = {true, false, false};
    f.txtPhone = QStringLiteral("6601234");
    f.cobLanguege = 0;
    return f;
}

// Each call changes a fresh copy of the example, so a row states only what differs and rows cannot
// affect each other.
template <typename Change> SettingsForm exampleWith(Change change)
{
    SettingsForm f = exampleForm();
    change(f);
    return f;
}

// Delay 7, modem port 3 and language 1 are the values that the rows expect to stay where the form
// names nothing.
constexpr Items kItemsBefore{5, 7, 7, 7, 7, 7, 7, 7, 3, 1, 1};

// What the process held before the save: distinct from what any row saves.
struct Process
{
    SettingsRecord settings = record(kItemsBefore, QStringLiteral("old"));
    int16_t languageOffset = 1000;

    // The tests look for the results in this object, so the targets refer to its members and a
    // Process has to outlive the SettingsSave made from it.
    SettingsTargets targets() { return {settings, languageOffset}; }
};

// The same values as kItemsBefore and the phone number old, in file form; the two must change
// together.
const QByteArray kOldFile = "5,7,7,7,7,7,7,7,3,1,\"old\",1\r\n";

} // namespace

Q_DECLARE_METATYPE(SettingsForm)
Q_DECLARE_METATYPE(SettingsRecord)

class TestSettingsSave : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Kestrel.ini")); }

    void writeOldFile()
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // f goes out of scope right after this, which flushes and closes it, so the file is
        // complete when the test goes on to save or read.
        f.write(kOldFile);
    }

private slots:
    void init() { QFile::remove(iniPath()); }

    void loadShowsTheRecord_data()
    {
        QTest::addColumn<SettingsRecord>("settings");
        QTest::addColumn<SettingsForm>("expected");

        QTest::newRow("example file")
            << record({1, 10, 0, 3, 0, 2, 30, 0, 1, 100, 0}, QStringLiteral("6601234"))
            << exampleForm();
        // A missing file leaves everything 0: the modem group keeps COM2.
        QTest::newRow("all zero") << record({}) << [] {
            SettingsForm f;
            f.upsOption = 0;
            f.modemOption = 8;
            f.txt = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
            f.cob = 0;
            f.cobLanguege = 0;
            return f;
        }();
        QTest::newRow("COM4 both, 600 S, Chinese")
            << record({4, 1, 90, 12, 5, 15, 120, 10, 4, 111, 1}, QString::fromUtf8("总机")) << [] {
                   SettingsForm f;
                   f.upsOption = 4;
                   f.modemOption = 6;
                   f.txt = {QStringLiteral("1"), QStringLiteral("90"), QStringLiteral("12"),
                            QStringLiteral("5"), QStringLiteral("15"), QStringLiteral("120")};
                   f.cob = 10;
                   f.check1 = {true, true, true};
                   f.txtPhone = QString::fromUtf8("总机");
                   f.cobLanguege = 1;
                   return f;
               }();
        // 11 is read as 011: hundreds 0, tens 1, units 1, so the first box is clear and the other
        // two are ticked.
        QTest::newRow("dial on battery low and UPS failure")
            << record({0, 0, 0, 0, 0, 0, 0, 0, 2, 11, 0}) << exampleWith([](SettingsForm &f) {
                   f.upsOption = 0;
                   f.modemOption = 8;
                   f.txt = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
                   f.check1 = {false, true, true};
                   f.txtPhone.clear();
               });
        // Hand-edited values: no button or item names them, a box takes only 0 or 1,
        // and any language but 0 runs in Chinese.
        QTest::newRow("out of range")
            << record({7, -5, 0, 0, 0, 0, 0, 11, 9, 21, 2}) << exampleWith([](SettingsForm &f) {
                   // Port 7 has no button and falls back to 0, auto, and modem port 9 falls back
                   // to 8, which is COM2; the delay has no such fallback, so 11 selects nothing.
                   f.upsOption = 0;
                   f.modemOption = 8;
                   f.txt = {QStringLiteral("-5"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"),  QStringLiteral("0"), QStringLiteral("0")};
                   f.cob = SettingsForm::NoSelection;
                   // 21: hundreds 0 leaves 21, tens 2 is refused and leaves 21 as it is, so units
                   // 21 is refused too.
                   f.check1 = {false, false, false};
                   f.txtPhone.clear();
                   f.cobLanguege = 1;
               });
        QTest::newRow("dial digit 2 leaves later boxes at their digits")
            << record({0, 0, 0, 0, 0, 0, 0, 0, 0, 201, -1}) << exampleWith([](SettingsForm &f) {
                   f.upsOption = 0;
                   f.modemOption = 8;
                   f.txt = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
                   // 201: hundreds 2 is refused, so tens is taken from 201 itself: 20,
                   // refused as well; units 201 too.
                   f.check1 = {false, false, false};
                   f.txtPhone.clear();
                   f.cobLanguege = 1;
               });
    }

    void loadShowsTheRecord()
    {
        QFETCH(SettingsRecord, settings);
        QFETCH(SettingsForm, expected);
        const SettingsForm shown = settingsFormFor(settings);
        QCOMPARE(shown.upsOption, expected.upsOption);
        QCOMPARE(shown.modemOption, expected.modemOption);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(shown.txt[i], expected.txt[i]);
        QCOMPARE(shown.cob, expected.cob);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(shown.check1[i], expected.check1[i]);
        QCOMPARE(shown.txtPhone, expected.txtPhone);
        QCOMPARE(shown.cobLanguege, expected.cobLanguege);
    }

    // The expected line is the whole file, so each row also shows that a change to one field
    // leaves the others at the example's values.
    void savesEveryStep_data()
    {
        QTest::addColumn<SettingsForm>("form");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("languageOffset");

        QTest::newRow("example") << exampleForm()
                                 << QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n") << 0;
        // The position in the list is stored, not the seconds: 10 for 600 S, 1 for 60 S and 0 for
        // 30 S.
        QTest::newRow("600 S") << exampleWith([](SettingsForm &f) { f.cob = 10; })
                               << QByteArray("1,10,0,3,0,2,30,10,1,100,\"6601234\",0\r\n") << 0;
        QTest::newRow("60 S") << exampleWith([](SettingsForm &f) { f.cob = 1; })
                              << QByteArray("1,10,0,3,0,2,30,1,1,100,\"6601234\",0\r\n") << 0;
        // 0 * 100 + 1 * 10 + 0 = 10; the leading zero is not written to the file.
        QTest::newRow("only battery low") << exampleWith([](SettingsForm &f) {
            f.check1 = {false, true, false};
        }) << QByteArray("1,10,0,3,0,2,30,0,1,10,\"6601234\",0\r\n")
                                          << 0;
        QTest::newRow("all three dial options") << exampleWith([](SettingsForm &f) {
            f.check1 = {true, true, true};
        }) << QByteArray("1,10,0,3,0,2,30,0,1,111,\"6601234\",0\r\n")
                                                << 0;
        // Language 1 also sets the offset to 1000 as part of the same save.
        QTest::newRow("Chinese") << exampleWith([](SettingsForm &f) { f.cobLanguege = 1; })
                                 << QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n") << 1000;
        // Counting down as in exampleForm, 6 is saved as port 4. UPS option 0 is saved as 0, auto.
        QTest::newRow("auto and modem COM4") << exampleWith([](SettingsForm &f) {
            f.upsOption = 0;
            f.modemOption = 6;
        }) << QByteArray("0,10,0,3,0,2,30,0,4,100,\"6601234\",0\r\n")
                                             << 0;
        // The record held modem port 3 before: no modem button keeps it.
        QTest::newRow("no modem button")
            << exampleWith([](SettingsForm &f) { f.modemOption = SettingsForm::NoSelection; })
            << QByteArray("1,10,0,3,0,2,30,0,3,100,\"6601234\",0\r\n") << 0;
        // The record held delay 7 before.
        QTest::newRow("no delay item")
            << exampleWith([](SettingsForm &f) { f.cob = SettingsForm::NoSelection; })
            << QByteArray("1,10,0,3,0,2,30,7,1,100,\"6601234\",0\r\n") << 0;
        // An empty box means 0 and not the old value: the 7s of the record before are replaced,
        // unlike the delay and modem choices above.
        QTest::newRow("empty boxes") << exampleWith([](SettingsForm &f) {
            f.txt = {QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                     QStringLiteral(""), QStringLiteral(""), QStringLiteral("")};
        }) << QByteArray("1,0,0,0,0,0,0,0,1,100,\"6601234\",0\r\n")
                                     << 0;
        // Only the digits of each box count and they are joined: 4 5 gives 45, -9 gives 9 and 3e2
        // gives 32, not 300.
        QTest::newRow("pasted text") << exampleWith([](SettingsForm &f) {
            f.txt = {QStringLiteral("1a2"), QStringLiteral("x"),  QStringLiteral("4 5"),
                     QStringLiteral("-9"),  QStringLiteral("+3"), QStringLiteral("3e2")};
        }) << QByteArray("1,12,0,45,9,3,32,0,1,100,\"6601234\",0\r\n")
                                     << 0;
        // 90 seconds stay 90; they are not carried over into 2 min 30 s.
        QTest::newRow("1 min 90 s") << exampleWith([](SettingsForm &f) {
            f.txt[0] = QStringLiteral("1");
            f.txt[1] = QStringLiteral("90");
        }) << QByteArray("1,1,90,3,0,2,30,0,1,100,\"6601234\",0\r\n")
                                    << 0;
        QTest::newRow("empty phone number")
            << exampleWith([](SettingsForm &f) { f.txtPhone.clear(); })
            << QByteArray("1,10,0,3,0,2,30,0,1,100,\"\",0\r\n") << 0;
        // The file holds GBK bytes, two for each of the two Chinese characters, while the record
        // holds the same text as a QString.
        QTest::newRow("Chinese phone text in GBK")
            << exampleWith([](SettingsForm &f) { f.txtPhone = QString::fromUtf8("总机,8"); })
            << QByteArray("1,10,0,3,0,2,30,0,1,100,\"\xd7\xdc\xbb\xfa,8\",0\r\n") << 0;
    }

    void savesEveryStep()
    {
        QFETCH(SettingsForm, form);
        QFETCH(QByteArray, file);
        QFETCH(int, languageOffset);
        writeOldFile();
        Process process;
        // The last argument is the loaded UPS port, which portChangeAsksForReload varies.
        SettingsSave save(process.targets(), iniPath(), 1);

        const SettingsSave::Result result = save.save(form);
        QVERIFY(result.saved);
        QVERIFY(result.writeError.isEmpty());
        QCOMPARE(readFileBytes(iniPath()), file);
        // The record in memory is what the file holds.
        SettingsRecord fromFile;
        QVERIFY(readSettingsFile(iniPath(), fromFile));
        QCOMPARE(process.settings, fromFile);
        QCOMPARE(int(process.languageOffset), languageOffset);
    }

    // The chosen port is compared with the port given to the constructor, not with the record: the
    // record holds 5 in all rows, and COM2 kept still counts as no change.
    void portChangeAsksForReload_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("changed");
        QTest::newRow("COM1 to COM3") << 1 << 3 << true;
        QTest::newRow("COM2 kept") << 2 << 2 << false;
        QTest::newRow("auto kept") << 0 << 0 << false;
        QTest::newRow("auto to COM1") << 0 << 1 << true;
        // The form can only show 7 as auto, so saving it unchanged writes 0 over 7, and that
        // counts as a change.
        QTest::newRow("hand-edited 7 shown as auto") << 7 << 0 << true;
    }

    void portChangeAsksForReload()
    {
        QFETCH(int, loaded);
        QFETCH(int, chosen);
        QFETCH(bool, changed);
        Process process;
        SettingsSave save(process.targets(), iniPath(), int16_t(loaded));
        const SettingsSave::Result result =
            save.save(exampleWith([chosen](SettingsForm &f) { f.upsOption = chosen; }));
        QVERIFY(result.saved);
        QCOMPARE(result.upsPortChanged, changed);
        QCOMPARE(int(process.settings[SettingsRecord::UpsPort]), chosen);
    }

    void refusesUnstorablePhoneNumbers_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::newRow("double quote") << QStringLiteral("66\"01");
        QTest::newRow("CR") << QStringLiteral("6601\r");
        QTest::newRow("LF") << QStringLiteral("66\n01");
        QTest::newRow("tab") << QStringLiteral("\t6601");
        QTest::newRow("not in GBK") << QString::fromUtf8("66\U0001F60001");
    }

    void refusesUnstorablePhoneNumbers()
    {
        QFETCH(QString, phone);
        writeOldFile();
        Process process;
        // A second Process built with the same starting values serves as the copy to compare with.
        const Process before;
        SettingsSave save(process.targets(), iniPath(), 5);

        // The form differs from the old state in port (1, not 5) and language (0, not 1), so a
        // save that stored anything before checking the number would show in the checks below.
        const SettingsSave::Result result =
            save.save(exampleWith([&phone](SettingsForm &f) { f.txtPhone = phone; }));
        QVERIFY(!result.saved);
        QVERIFY(!result.upsPortChanged);
        QCOMPARE(readFileBytes(iniPath()), kOldFile);
        QCOMPARE(process.settings, before.settings);
        QCOMPARE(process.languageOffset, before.languageOffset);
    }

    // mkdir is checked, and it fails when the folder exists, so this test has to run before
    // aLanguageThatCannotBeWrittenIsReported, which makes taken with mkpath and accepts one
    // already there.
    void unwritableFileKeepsTheNewValuesInMemory()
    {
        // A folder where the file should be: no write can replace it.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("taken")));
        Process process;
        SettingsSave save(process.targets(), m_dir.filePath(QStringLiteral("taken")), 1);

        const SettingsSave::Result result =
            save.save(exampleWith([](SettingsForm &f) { f.upsOption = 2; }));
        // saved means that the new values are in use; a file that could not be written shows only
        // in writeError.
        QVERIFY(result.saved);
        QVERIFY2(result.writeError.contains(QStringLiteral("taken")),
                 qPrintable(result.writeError));
        // Port 2 against the loaded 1: the change counts although the file was not written.
        QVERIFY(result.upsPortChanged);
        QCOMPARE(process.settings,
                 record({2, 10, 0, 3, 0, 2, 30, 0, 1, 100, 0}, QStringLiteral("6601234")));
    }

    // Following the service, the record holds its numbers (kItemsBefore here) and the user's own
    // file others: only the language changes, in memory and in the file.
    void followingSavesTheLanguageAlone_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("languageOffset");
        QTest::addColumn<QByteArray>("file");

        // Numbers unlike kItemsBefore, so writing the record's numbers into this file would show.
        const QByteArray own = "2,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n";
        QTest::newRow("Chinese to English")
            << 0 << true << 0 << QByteArray("2,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n");
        // The language equals the current one, so there is nothing to do: saved is false, without
        // an error.
        QTest::newRow("Chinese kept") << 1 << false << 1000 << own;
        QTest::newRow("no choice") << int(SettingsForm::NoSelection) << false << 1000 << own;
    }

    void followingSavesTheLanguageAlone()
    {
        QFETCH(int, chosen);
        QFETCH(bool, saved);
        QFETCH(int, languageOffset);
        QFETCH(QByteArray, file);
        QVERIFY(writeFileBytes(iniPath(), "2,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n"));
        Process process;
        const Process before;
        SettingsSave save(process.targets(), iniPath(), 5);

        // The service path lies in another folder, so the user's file may be written; that folder
        // does not exist, and this must not count as an error.
        const SettingsSave::Result result =
            save.saveLanguage(chosen, m_dir.filePath(QStringLiteral("service/Kestrel.ini")));
        QCOMPARE(result.saved, saved);
        QVERIFY(result.writeError.isEmpty());
        QVERIFY(!result.upsPortChanged);
        QCOMPARE(readFileBytes(iniPath()), file);
        SettingsRecord expected = before.settings;
        // Where nothing is saved the language stays 1, the last item of kItemsBefore.
        expected[SettingsRecord::Language] = int16_t(saved ? chosen : 1);
        QCOMPARE(process.settings, expected);
        QCOMPARE(int(process.languageOffset), languageOffset);
    }

    // The language is in use all the same; the box says why the file kept its old contents.
    void aLanguageThatCannotBeWrittenIsReported_data()
    {
        QTest::addColumn<QString>("file");    // the user's own, under the folder
        QTest::addColumn<QString>("service"); // the service's Kestrel.ini
        QTest::addColumn<QString>("says");
        QTest::newRow("folder in the way") << "taken"
                                           << "service/Kestrel.ini"
                                           << "taken";
        // A program folder that is the service's: its file is never written.
        QTest::newRow("the service's own file") << "Kestrel.ini"
                                                << "./Kestrel.ini"
                                                << "service's";
    }

    void aLanguageThatCannotBeWrittenIsReported()
    {
        QFETCH(QString, file);
        QFETCH(QString, service);
        QFETCH(QString, says);
        writeOldFile();
        // mkpath succeeds for a folder that exists already, as it does from an earlier row or
        // test.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("taken")));
        Process process;
        SettingsSave save(process.targets(), m_dir.filePath(file), 5);

        const SettingsSave::Result result = save.saveLanguage(0, m_dir.filePath(service));
        // saved is true in both rows: the language changes from 1 to 0 and the offset from 1000 to
        // 0 in memory, whatever happens to the file.
        QVERIFY(result.saved);
        QVERIFY2(result.writeError.contains(says), qPrintable(result.writeError));
        QCOMPARE(readFileBytes(iniPath()), kOldFile);
        QCOMPARE(int(process.settings[SettingsRecord::Language]), 0);
        QCOMPARE(int(process.languageOffset), 0);
    }

    void boxNumberTakesTheDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("digits") << "120" << 120;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters between") << "1a2" << 12;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("blanks") << " 7 " << 7;
        // A record with -5 shows -5 in its box, and saving that form stores 5.
        QTest::newRow("minus sign dropped") << "-5" << 5;
        // Too large a number stops at 32767 instead of wrapping to 16 bits.
        QTest::newRow("beyond 16 bits") << "99999999" << 32767;
        // Unicode counts these as digits too, so a general digit test would take them; only 0 to 9
        // are meant.
        QTest::newRow("full-width digits are not digits") << QString::fromUtf8("１２") << 0;
    }

    void boxNumberTakesTheDigits()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(int(SettingsSave::boxNumber(text)), number);
    }

    void messagesInBothLanguages()
    {
        // The first argument is the language offset, 0 or 1000, not the language number 0 or 1.
        QVERIFY(SettingsSave::phoneRefusedText(0).contains(QStringLiteral("double quote")));
        QVERIFY(SettingsSave::phoneRefusedText(1000).contains(QString::fromUtf8("双引号")));
        QVERIFY(SettingsSave::writeFailedText(0, QStringLiteral("disk full"))
                    .contains(QStringLiteral("Kestrel.ini")));
        // The reason given by the failed write comes last, in the words passed in.
        QVERIFY(SettingsSave::writeFailedText(0, QStringLiteral("disk full"))
                    .endsWith(QStringLiteral("disk full")));
        QVERIFY(SettingsSave::writeFailedText(1000, QStringLiteral("disk full"))
                    .contains(QString::fromUtf8("无法写入")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsSave)
#include "test_settingssave.moc"
