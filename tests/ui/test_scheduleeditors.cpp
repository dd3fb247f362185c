/*
 * Tests the three schedule editors, frmWeek, frmSpecial and frmSelfTest, with the same steps for
 * each, chosen by the Editor column. An editor is filled from systimer.ini when it is built; OK
 * writes its section of that file and then its part of module1().Schedule, while Cancel and Esc
 * leave both alone. Tests therefore write the file before open(), act on the controls by their
 * indexed names, and compare file and tables afterwards. init() gives each row a new folder and
 * fresh tables, which the expected values rely on.
 */
#include "support/FakeMessageBoxes.h"
#include "support/FileSizeLimit.h"
#include "support/GlyphCheck.h"
#include "support/ScheduleTablesText.h"
#include "support/TempProgramFolder.h"
#include "support/WindowClosing.h"

#include "common/Module1.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/PrivateProfile.h"
#include "ui/ScheduleEditors.h"
#include "ui/frmMain.h"
#include "ui/frmSelfTest.h"
#include "ui/frmSpecial.h"
#include "ui/frmWeek.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

enum class Editor
{
    Week,
    Special,
    SelfTest,
};

// The window has no parent, so the caller must delete it or see that it deletes itself. The final
// return is reached only by a value outside the enum.
QWidget *open(Editor editor)
{
    switch (editor) {
    case Editor::Week:
        return new frmWeek;
    case Editor::Special:
        return new frmSpecial;
    case Editor::SelfTest:
        return new frmSelfTest;
    }
    return nullptr;
}

// Builds the seven keys of one column in row order: "On" gives 1On, 2On, up to 7On.
QStringList numbered(const char *word)
{
    QStringList keys;
    for (int n = 1; n <= 7; ++n)
        keys << QString::number(n) + QLatin1String(word);
    return keys;
}

// Boxes are numbered by column, seven to each: 0 to 6 for On, 7 to 13 for Off, 14 to 20 for Date.
// Row 3 thus has boxes 2, 9 and 16. Returns null where an editor lacks the column: the week has no
// dates and the self-tests have no Off.
QLineEdit *box(QWidget *window, int index)
{
    return window->findChild<QLineEdit *>(QStringLiteral("txtTime(%1)").arg(index));
}

// Check boxes count from 0 and the keys in the file from 1, so Check1(2) belongs to 3Enable.
QCheckBox *check(QWidget *window, int index)
{
    return window->findChild<QCheckBox *>(QStringLiteral("Check1(%1)").arg(index));
}

} // namespace

// Lets a data row hold an Editor in a QVariant. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Editor)

class TestScheduleEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsTheFileNotTheTables_data();
    void showsTheFileNotTheTables();
    void missingFileShowsEmptyRows_data();
    void missingFileShowsEmptyRows();
    void okWritesKeysInOrderThenTables_data();
    void okWritesKeysInOrderThenTables();
    void enterSavesAsOkDoes();
    void aFailedSaveIsSaidOnceAndTheScheduleHolds_data();
    void aFailedSaveIsSaidOnceAndTheScheduleHolds();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void texts_data();
    void texts();
    void chineseTextsHaveGlyphs_data();
    void chineseTextsHaveGlyphs();
    void menuEntriesOpenModelessOwnedEditors();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("systimer.ini")); }
    // Owns the folder that path() points into; replaced for each data row by init().
    std::unique_ptr<TempProgramFolder> m_dir;
};

// A failed check in init() makes QTest skip the test function, so no test runs without a valid
// folder.
void TestScheduleEditors::init()
{
    m_dir = std::make_unique<TempProgramFolder>();
    QVERIFY(m_dir->isValid());
    module1().LanguageOffset = 0;
    module1().Schedule = ScheduleTables();
}

// Tables and language are shared by the whole process, so they are put back even when a row fails
// halfway.
void TestScheduleEditors::cleanup()
{
    module1().LanguageOffset = 0;
    module1().Schedule = ScheduleTables();
}

void TestScheduleEditors::showsTheFileNotTheTables_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("checked"); // Check1 indices
    QTest::addColumn<QStringList>("boxes");   // "index=text" for every box the window has

    // The flag is read as a number: 01 checks row 1, while 1x leaves row 7 unchecked. 3On lands in
    // box 2 and 7Off in box 13.
    QTest::newRow("week") << Editor::Week
                          << QByteArray("[weekly]\r\n3Enable=1\r\n3On=7:30\r\n3Off=\r\n"
                                        "7Enable=1x\r\n7Off=17:30\r\n1Enable=01\r\n")
                          << QStringList{QStringLiteral("0"), QStringLiteral("2")}
                          << QStringList{QStringLiteral("0="),     QStringLiteral("1="),
                                         QStringLiteral("2=7:30"), QStringLiteral("3="),
                                         QStringLiteral("4="),     QStringLiteral("5="),
                                         QStringLiteral("6="),     QStringLiteral("7="),
                                         QStringLiteral("8="),     QStringLiteral("9="),
                                         QStringLiteral("10="),    QStringLiteral("11="),
                                         QStringLiteral("12="),    QStringLiteral("13=17:30")};
    // Key names match in any case, so 2DATE fills box 15, and a date that is no date, x, is shown
    // as it stands. The 2Date of the other section must not appear.
    QTest::newRow("special days")
        << Editor::Special
        << QByteArray("[Special]\r\n2Enable=1\r\n2DATE=2002-10-01\r\n2Off=23:00\r\n"
                      "7On=6:00\r\n7Date=x\r\n[SelfTestToLow]\r\n2Date=2002-06-15\r\n")
        << QStringList{QStringLiteral("1")}
        << QStringList{QStringLiteral("0="),      QStringLiteral("1="),
                       QStringLiteral("2="),      QStringLiteral("3="),
                       QStringLiteral("4="),      QStringLiteral("5="),
                       QStringLiteral("6=6:00"),  QStringLiteral("7="),
                       QStringLiteral("8=23:00"), QStringLiteral("9="),
                       QStringLiteral("10="),     QStringLiteral("11="),
                       QStringLiteral("12="),     QStringLiteral("13="),
                       QStringLiteral("14="),     QStringLiteral("15=2002-10-01"),
                       QStringLiteral("16="),     QStringLiteral("17="),
                       QStringLiteral("18="),     QStringLiteral("19="),
                       QStringLiteral("20=x")};
    // 1Off is in the section, but this editor has no box for it, so 9:00 shows up nowhere and the
    // indices jump from 6 to 14.
    QTest::newRow("self-tests")
        << Editor::SelfTest
        << QByteArray("[SelfTestToLow]\r\n1Enable=1\r\n1On=10:00\r\n1date=2002-06-15\r\n"
                      "1Off=9:00\r\n[Special]\r\n1Date=2002-10-01\r\n")
        << QStringList{QStringLiteral("0")}
        << QStringList{QStringLiteral("0=10:00"), QStringLiteral("1="),
                       QStringLiteral("2="),      QStringLiteral("3="),
                       QStringLiteral("4="),      QStringLiteral("5="),
                       QStringLiteral("6="),      QStringLiteral("14=2002-06-15"),
                       QStringLiteral("15="),     QStringLiteral("16="),
                       QStringLiteral("17="),     QStringLiteral("18="),
                       QStringLiteral("19="),     QStringLiteral("20=")};
}

void TestScheduleEditors::showsTheFileNotTheTables()
{
    QFETCH(Editor, editor);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, boxes);
    QVERIFY(writeFileBytes(path(), file));
    // Tables that disagree with the file: the window must not show them.
    for (int k = 1; k <= 21; ++k) {
        module1().Schedule.SchedEnable(k) = QLatin1Char('1');
        module1().Schedule.SchedOn(k) = QStringLiteral("table");
    }

    std::unique_ptr<QWidget> window(open(editor));
    for (int i = 0; i < 7; ++i)
        QCOMPARE(check(window.get(), i)->isChecked(), checked.contains(QString::number(i)));
    QStringList shown;
    // Indices without a box are skipped, so the comparison also settles which boxes the window
    // has.
    for (int i = 0; i < 21; ++i) {
        if (QLineEdit *b = box(window.get(), i))
            shown << QStringLiteral("%1=%2").arg(i).arg(b->text());
    }
    QCOMPARE(shown, boxes);
}

void TestScheduleEditors::missingFileShowsEmptyRows_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::newRow("week") << Editor::Week;
    QTest::newRow("special days") << Editor::Special;
    QTest::newRow("self-tests") << Editor::SelfTest;
}

void TestScheduleEditors::missingFileShowsEmptyRows()
{
    QFETCH(Editor, editor);
    std::unique_ptr<QWidget> window(open(editor));
    const QList<QCheckBox *> checks = window->findChildren<QCheckBox *>();
    QCOMPARE(checks.size(), 7);
    for (const QCheckBox *c : checks)
        QVERIFY(!c->isChecked());
    for (const QLineEdit *b : window->findChildren<QLineEdit *>()) {
        QVERIFY(b->text().isEmpty());
        // No validator and no mask: the boxes take any text, which is why a lone blank can be
        // saved in the tests below.
        QVERIFY(!b->validator());
        QVERIFY(b->inputMask().isEmpty());
    }
    // Opening an editor only reads; it must not create the file.
    QVERIFY(!QFile::exists(path()));
}

// Expected keys and table entries after the same typing in each editor. On, Off and Enable use
// entries 1 to 7 for the week, 8 to 14 for special days and 15 to 21 for self-tests. Dates have no
// week part, so special days use 1 to 7 and self-tests 8 to 14.
void TestScheduleEditors::okWritesKeysInOrderThenTables_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("tables"); // entries that differ from fresh tables

    QStringList weekFlags, specialFlags, selfTestFlags;
    for (int k = 1; k <= 7; ++k) {
        // OK stores a flag for each of the seven rows, 0 for the unchecked ones, so these entries
        // differ from fresh tables even where nothing was typed.
        weekFlags << QStringLiteral("SchedEnable(%1)=%2").arg(k).arg(k == 3 ? 1 : 0);
        specialFlags << QStringLiteral("SchedEnable(%1)=%2").arg(k + 7).arg(k == 3 ? 1 : 0);
        selfTestFlags << QStringLiteral("SchedEnable(%1)=%2").arg(k + 14).arg(k == 3 ? 1 : 0);
    }
    // Row 3 checked, its first box typed "7:30", its last box left empty, a blank typed into
    // row 1's first box; what the other boxes get is what typing leaves.
    QTest::newRow("week") << Editor::Week << "weekly"
                          << numbered("Enable") + numbered("On") + numbered("Off")
                          << weekFlags + QStringList{QStringLiteral("SchedOn(3)=7:30"),
                                                     QStringLiteral("SchedOn(1)= "),
                                                     QStringLiteral("SchedOff(5)=17:30")};
    // Box 16 is the date of row 3, entry 3. Box 2 is the On of the same row, entry 3 + 7 = 10, and
    // box 11 is the Off of row 5, entry 5 + 7 = 12.
    QTest::newRow("special days") << Editor::Special << "Special"
                                  << numbered("Enable") + numbered("On") + numbered("Off") +
                                         numbered("Date")
                                  << specialFlags +
                                         QStringList{QStringLiteral("SchedDate(3)=2002-10-01"),
                                                     QStringLiteral("SchedOn(8)= "),
                                                     QStringLiteral("SchedOff(12)=17:30"),
                                                     QStringLiteral("SchedOn(10)=7:30")};
    // Row 3 again: its date is entry 3 + 7 = 10, but its On is entry 3 + 14 = 17.
    QTest::newRow("self-tests") << Editor::SelfTest << "SelfTestToLow"
                                << numbered("Enable") + numbered("On") + numbered("Date")
                                << selfTestFlags +
                                       QStringList{QStringLiteral("SchedDate(10)=2002-10-01"),
                                                   QStringLiteral("SchedOn(15)= "),
                                                   QStringLiteral("SchedOn(17)=7:30")};
}

void TestScheduleEditors::okWritesKeysInOrderThenTables()
{
    QFETCH(Editor, editor);
    QFETCH(QString, section);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, tables);

    // The window may delete itself after OK; the QPointer then turns null instead of dangling.
    QPointer<QWidget> window = open(editor);
    window->show();
    QTest::mouseClick(check(window, 2), Qt::LeftButton);
    if (editor == Editor::Week) {
        QTest::keyClicks(box(window, 2), QStringLiteral("7:30"));
        QTest::keyClicks(box(window, 0), QStringLiteral(" "));
        QTest::keyClicks(box(window, 11), QStringLiteral("17:30"));
    } else if (editor == Editor::Special) {
        // The date is typed first although its keys come last, so the order in the file cannot
        // come from the order of typing.
        QTest::keyClicks(box(window, 16), QStringLiteral("2002-10-01"));
        QTest::keyClicks(box(window, 2), QStringLiteral("7:30"));
        QTest::keyClicks(box(window, 0), QStringLiteral(" "));
        QTest::keyClicks(box(window, 11), QStringLiteral("17:30"));
    } else {
        QTest::keyClicks(box(window, 16), QStringLiteral("2002-10-01"));
        QTest::keyClicks(box(window, 2), QStringLiteral("7:30"));
        QTest::keyClicks(box(window, 0), QStringLiteral(" "));
    }
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdEnter")), Qt::LeftButton);

    QVERIFY(!window || !window->isVisible());
    // The whole list is compared in order, so empty boxes must have written their keys too.
    QCOMPARE(PrivateProfile::keys(section, path()), keys);
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("3Enable"), {}, 1024, path()),
             QStringLiteral("1"));
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("1Enable"), {}, 1024, path()),
             QStringLiteral("0"));
    QCOMPARE(PrivateProfile::read(section, QStringLiteral("3On"), {}, 1024, path()),
             QStringLiteral("7:30"));
    // Starts from fresh tables, as init() left the real ones, and changes only the listed entries.
    // Comparing the full text also shows that the other two editors' entries stayed untouched.
    ScheduleTables expected;
    QVERIFY(setEntries(expected, tables));
    QCOMPARE(tablesText(module1().Schedule), tablesText(expected));
    // Does nothing if the window has already deleted itself.
    delete window;
}

// Return in a text box presses the dialog's default button, cmdEnter. Box 3 is the On of row 4.
void TestScheduleEditors::enterSavesAsOkDoes()
{
    QPointer<QWidget> window = open(Editor::Week);
    window->show();
    QTest::keyClicks(box(window, 3), QStringLiteral("6:15"));
    QTest::keyClick(box(window, 3), Qt::Key_Return);
    QVERIFY(!window || !window->isVisible());
    QCOMPARE(
        PrivateProfile::read(QStringLiteral("weekly"), QStringLiteral("4On"), {}, 1024, path()),
        QStringLiteral("6:15"));
    QCOMPARE(module1().Schedule.SchedOn(4), QStringLiteral("6:15"));
    delete window;
}

void TestScheduleEditors::aFailedSaveIsSaidOnceAndTheScheduleHolds_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<QString>("textStart");
    QTest::addColumn<QString>("title");
    QTest::newRow("week, English") << Editor::Week << 0 << "The schedule is in use"
                                   << "Warning";
    QTest::newRow("special days, Chinese")
        << Editor::Special << 1000 << QString::fromUtf8("定时设置已生效")
        << QString::fromUtf8("警告");
    QTest::newRow("self-tests, English") << Editor::SelfTest << 0 << "The schedule is in use"
                                         << "Warning";
}

// Saving fails, yet the editor closes and the tables take the new values. The file and the tables
// may therefore differ until the next successful save.
void TestScheduleEditors::aFailedSaveIsSaidOnceAndTheScheduleHolds()
{
    QFETCH(Editor, editor);
    QFETCH(int, languageOffset);
    QFETCH(QString, textStart);
    QFETCH(QString, title);

    module1().LanguageOffset = int16_t(languageOffset);
    // Stands in for the real message boxes from before the window opens, so the warning is
    // recorded in shown and the test does not wait for a user.
    FakeMessageBoxes boxes;
    QPointer<QWidget> window = open(editor);
    window->show();
    QTest::keyClicks(box(window, 2), QStringLiteral("7:30"));
    {
        // As on a full disk: not one of the key writes gets through.
        FileSizeLimit full(0);
        // Without this check a limit that could not be set would look like a fault of the editor.
        QVERIFY(full.isActive());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdEnter")),
                          Qt::LeftButton);
    }
    // The week and the self-tests write 21 keys and the special days 28, but the user must get one
    // message and not one for each failed key.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
    QVERIFY2(boxes.shown[0].text.startsWith(textStart), qPrintable(boxes.shown[0].text));
    QVERIFY(boxes.shown[0].text.contains(QStringLiteral("systimer.ini")));
    QCOMPARE(boxes.shown[0].title, title);
    QVERIFY(!window || !window->isVisible());
    QVERIFY(!QFile::exists(path()));
    // The new schedule holds for the rest of the run all the same.
    const int first = editor == Editor::Week ? 1 : editor == Editor::Special ? 8 : 15;
    QCOMPARE(module1().Schedule.SchedOn(first + 2), QStringLiteral("7:30"));
    delete window;
}

void TestScheduleEditors::cancelChangesNothing_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("week, Cancel") << Editor::Week << false;
    QTest::newRow("week, Esc") << Editor::Week << true;
    QTest::newRow("special days, Cancel") << Editor::Special << false;
    QTest::newRow("self-tests, Esc") << Editor::SelfTest << true;
}

void TestScheduleEditors::cancelChangesNothing()
{
    QFETCH(Editor, editor);
    QFETCH(bool, byEscape);
    // Holds something in each section, so a rewrite of any of them would show in the byte
    // comparison.
    const QByteArray file("[weekly]\r\n1Enable=1\r\n1On=8:00\r\n[Special]\r\n1Date=2002-10-01\r\n"
                          "[SelfTestToLow]\r\n1On=10:00\r\n");
    QVERIFY(writeFileBytes(path(), file));
    module1().Schedule.SchedOn(1) = QStringLiteral("8:00");
    const QStringList tablesBefore = tablesText(module1().Schedule);

    QWidget *window = open(editor);
    // The edits go both ways: for the week row 1 is checked in the file and gets unchecked, while
    // row 2 gets checked.
    QTest::mouseClick(check(window, 0), Qt::LeftButton);
    QTest::mouseClick(check(window, 1), Qt::LeftButton);
    QTest::keyClicks(box(window, 0), QStringLiteral("9"));
    // Nothing below deletes the window, so this step has to see it gone.
    QVERIFY(closesAndGoes(window, byEscape));

    // Compared byte for byte, so even saving the same values in another layout would fail.
    QCOMPARE(readFileBytes(path()), file);
    QCOMPARE(tablesText(module1().Schedule), tablesBefore);
}

// The self-tests have two headings where the other editors have three, for want of a shutdown
// column. Special days and self-tests share their row texts in both languages.
void TestScheduleEditors::texts_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headings"); // Label1(0..)
    QTest::addColumn<QStringList>("rows");     // Check1(0..6)
    QTest::addColumn<QStringList>("buttons");  // cmdEnter, cmdCancel

    const QStringList enButtons{QStringLiteral("OK"), QStringLiteral("Cancel")};
    const QStringList zhButtons{QStringLiteral("确  定"), QStringLiteral("取  消")};
    QStringList eventDates;
    for (int n = 1; n <= 7; ++n)
        eventDates << QStringLiteral("EventDate%1").arg(n);
    const QStringList specialDays{QStringLiteral("特别日一"), QStringLiteral("特别日二"),
                                  QStringLiteral("特别日三"), QStringLiteral("特别日四"),
                                  QStringLiteral("特别日五"), QStringLiteral("特别日六"),
                                  QStringLiteral("特别日七")};

    QTest::newRow("week, English")
        << Editor::Week << 0 << "WEEK Setting"
        << QStringList{QStringLiteral("WEEK"), QStringLiteral("StartUp"),
                       QStringLiteral("ShutDown")}
        << QStringList{QStringLiteral("Mon"),   QStringLiteral("Tues"), QStringLiteral("Wed"),
                       QStringLiteral("Thurs"), QStringLiteral("Fri"),  QStringLiteral("Sat"),
                       QStringLiteral("Sun")}
        << enButtons;
    QTest::newRow("week, Chinese")
        << Editor::Week << 1000 << "一周设定"
        << QStringList{QStringLiteral("星  期"), QStringLiteral("开启UPS"),
                       QStringLiteral("关闭UPS")}
        << QStringList{QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                       QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                       QStringLiteral("星期日")}
        << zhButtons;
    QTest::newRow("special days, English")
        << Editor::Special << 0 << "Special Setting"
        << QStringList{QStringLiteral("Date"), QStringLiteral("StartUp"),
                       QStringLiteral("ShutDown")}
        << eventDates << enButtons;
    QTest::newRow("special days, Chinese")
        << Editor::Special << 1000 << "特别日设定"
        << QStringList{QStringLiteral("日  期"), QStringLiteral("开启UPS"),
                       QStringLiteral("关闭UPS")}
        << specialDays << zhButtons;
    QTest::newRow("self-tests, English")
        << Editor::SelfTest << 0 << "SelfTestToLow Setting"
        << QStringList{QStringLiteral("Date"), QStringLiteral("SelfTest Time")} << eventDates
        << enButtons;
    QTest::newRow("self-tests, Chinese")
        << Editor::SelfTest << 1000 << "UPS自测至低电量设定"
        << QStringList{QStringLiteral("日  期"), QStringLiteral("UPS自测时间")} << specialDays
        << zhButtons;
}

void TestScheduleEditors::texts()
{
    QFETCH(Editor, editor);
    QFETCH(int, offset);
    QFETCH(QString, title);
    QFETCH(QStringList, headings);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, buttons);
    module1().LanguageOffset = int16_t(offset);

    std::unique_ptr<QWidget> window(open(editor));
    QCOMPARE(window->windowTitle(), title);
    auto *frame = window->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    QStringList shownHeadings;
    // Stops at the first index without a label, so a heading too many or too few makes the lists
    // differ in length.
    for (int i = 0; auto *l = frame->findChild<QLabel *>(QStringLiteral("Label1(%1)").arg(i));
         ++i) {
        QCOMPARE(l->textFormat(), Qt::PlainText);
        shownHeadings << l->text();
    }
    QCOMPARE(shownHeadings, headings);
    QStringList shownRows;
    for (int i = 0; i < 7; ++i)
        shownRows << check(window.get(), i)->text();
    QCOMPARE(shownRows, rows);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("cmdEnter"))->text(), buttons[0]);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->text(), buttons[1]);
    // The default button is what makes Return save, as enterSavesAsOkDoes() expects.
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("cmdEnter"))->isDefault());
    for (int i = 0; i < 7; ++i)
        QVERIFY(window->findChild<QFrame *>(QStringLiteral("Line1(%1)").arg(i)));
}

// Borrows the rows of another test, which hold just the three editors; a column added there
// arrives here as well.
void TestScheduleEditors::chineseTextsHaveGlyphs_data()
{
    missingFileShowsEmptyRows_data();
}

void TestScheduleEditors::chineseTextsHaveGlyphs()
{
    QFETCH(Editor, editor);
    module1().LanguageOffset = 1000;
    std::unique_ptr<QWidget> window(open(editor));
    // Gathers title, labels, buttons and check boxes, the last two through their common base
    // class. The text boxes are left out, being empty without a file.
    QStringList texts{window->windowTitle()};
    for (const QLabel *l : window->findChildren<QLabel *>())
        texts << l->text();
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>())
        texts << b->text();
    for (const QString &text : texts) {
        // An empty result means that the window's font can draw the whole text; otherwise the
        // failure message names the text and what is missing.
        const QString missing = firstMissingGlyph(text, window->font());
        QVERIFY2(missing.isEmpty(), qPrintable(text + QStringLiteral(": ") + missing));
    }
}

void TestScheduleEditors::menuEntriesOpenModelessOwnedEditors()
{
    namespace C = MainControl;
    // Declared before the main window and so destroyed after it.
    MainState state;
    frmMain main(state);
    // Has to come before the entries are triggered, as it ties them to the editors.
    registerScheduleEditors(main);
    main.show();

    const QList<std::pair<ControlName, QString>> entries{
        {C::mnuWeek, QStringLiteral("frmWeek")},
        {C::mnuSpecial, QStringLiteral("frmSpecial")},
        {C::mnuTestTimer, QStringLiteral("frmSelfTest")}};
    for (const auto &[entry, name] : entries) {
        main.findChild<QAction *>(entry.toString())->trigger();
        auto *editor = main.findChild<QDialog *>(name);
        QVERIFY2(editor, qPrintable(name));
        QVERIFY(editor->isVisible());
        QVERIFY(editor->isWindow());
        // Not modal, so the loop can open the next editor while the earlier ones are still on
        // screen.
        QVERIFY(!editor->isModal());
        // As children of the main window the editors are destroyed with it, so the test deletes
        // none of them.
        QCOMPARE(editor->parentWidget(), &main);
    }
    // One trigger must create one editor; findChild() above would not notice a second.
    QCOMPARE(main.findChildren<frmWeek *>().size(), 1);
    QCOMPARE(main.findChildren<frmSelfTest *>().size(), 1);
}

QTEST_MAIN(TestScheduleEditors)
#include "test_scheduleeditors.moc"
