// The settings dialog as the user drives it: what its load shows, the number boxes'
// key filter, Save, Exit and the refusal of a phone number the file cannot hold.
#include "support/FakeMessageBoxes.h"
#include "support/FileBytes.h"
#include "support/FindControl.h"
#include "support/GlyphCheck.h"
#include "support/SwitchOffText.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "config/SettingsFile.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/frmMain.h"
#include "ui/frmSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace C = MainControl;

namespace {

// One record line: UPS port, the six number boxes, the index in the delay list, modem port, alarm
// flags, quoted phone, language. The flags are decimal digits, one per check box: 100 ticks the
// first, 11 (read as 011) the last two.
const QByteArray kExample = "1,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n";

// Returns the object name of the checked radio button under the frame, or a null string when none
// is checked, which the service test relies on for settings not yet known.
QString checkedIn(QWidget *window, const char *frame)
{
    for (auto *b :
         control<QGroupBox>(window, QLatin1String(frame))->findChildren<QRadioButton *>()) {
        if (b->isChecked())
            return b->objectName();
    }
    return QString();
}

// Records the reload request and whether the dialog was already closed then.
class ReloadReceiver : public QObject
{
    Q_OBJECT
public:
    // Copies the record at the moment of the call, so a test can tell whether the save had reached
    // module1() before the reload was asked for.
    void reloadWindow()
    {
        ++reloads;
        dialogOpenAtReload = dialog && dialog->isVisible();
        logAtReload = module1().Settings;
    }
    // The countdown works out its time left from the record it finds here.
    void settingsSaved()
    {
        ++saves;
        battLifeMinAtSave = module1().Settings[SettingsRecord::BattLifeMin];
    }

    QPointer<QWidget> dialog;
    int reloads = 0;
    int saves = 0;
    // Stays -1 until settingsSaved() runs, which keeps a call that did not come apart from a saved
    // 0.
    int battLifeMinAtSave = -1;
    bool dialogOpenAtReload = false;
    SettingsRecord logAtReload;
};

// A program folder with Kestrel.ini read into the record, as the main window's
// load leaves it, and a dialog opened on it through its menu factory.
struct Fixture
{
    // The order matters: the global record is reset and filled from the file, the language offset
    // is set and the captions are applied before the dialog is built, because the dialog takes its
    // contents from that state. The offset is independent of the language field in ini, so a test
    // may combine kExample, whose language is 0, with offset 1000.
    explicit Fixture(const QByteArray &ini, int16_t languageOffset = 0)
    {
        module1() = Module1{};
        // A null array means no file at all; an empty but non-null one would create an empty file.
        if (!ini.isNull()) {
            QFile f(folder.filePath(QStringLiteral("Kestrel.ini")));
            // f goes out of scope with this block, which flushes and closes the file before it is
            // read below.
            if (f.open(QIODevice::WriteOnly))
                f.write(ini);
        }
        readSettingsFile(folder.filePath(QStringLiteral("Kestrel.ini")), module1().Settings);
        module1().LanguageOffset = languageOffset;
        ApplyMainCaptions(state);
        // The factory returns a function that takes the parent; null makes a dialog without an
        // owner, so the destructor has to delete it.
        dialog = qobject_cast<frmSetup *>(
            frmSetup::factory(state, &receiver, &ReloadReceiver::settingsSaved,
                              &ReloadReceiver::reloadWindow)(nullptr));
        receiver.dialog = dialog;
        dialog->show();
    }
    ~Fixture()
    {
        // By now the dialog may have closed and deleted itself; the QPointer is then null and the
        // delete does nothing. Otherwise the dialog goes here, while the state and the receiver it
        // was given still exist.
        delete dialog;
        module1() = Module1{};
    }

    QByteArray file() const
    {
        return readFileBytes(folder.filePath(QStringLiteral("Kestrel.ini")));
    }
    // Boxes 0 and 1 are the battery life in minutes and seconds, 2 and 3 the time left from low
    // battery, 4 the warning lead in minutes and 5 the warning period in seconds.
    QLineEdit *txt(int i) const { return control<QLineEdit>(dialog, arrayName("txt", i)); }
    QAbstractButton *button(const QString &name) const
    {
        return control<QAbstractButton>(dialog, name);
    }
    void save() const { QTest::mouseClick(button(QStringLiteral("cmdSave")), Qt::LeftButton); }
    // True both between close and deletion, when the dialog is merely hidden, and after the
    // deletion, when the QPointer is null.
    bool closed() const { return !dialog || !dialog->isVisible(); }

    TempProgramFolder folder;
    FakeMessageBoxes boxes;
    MainState state;
    ReloadReceiver receiver;
    QPointer<frmSetup> dialog;
};

// One expected text. The property is read by name through QObject::property, so the window title,
// group titles, captions and tool tips can go through one loop. The literals are UTF-8 and are
// converted where they are compared.
struct Caption
{
    const char *control;
    const char *property;
    const char *chinese;
    const char *english;
};

// The modem options count downwards: OptCom(9) is COM1 and OptCom(6) is COM4, so modem port n
// belongs to OptCom(10 - n).
const Caption kCaptions[] = {
    {"frmSetup", "windowTitle", "系统设置", "Configure"},
    {"Frame1", "title", "UPS通信端口", "UPS Used Port"},
    {"OptCom(0)", "text", "自动", "Auto"},
    {"OptCom(1)", "text", "COM1", "COM1"},
    {"OptCom(4)", "text", "COM4", "COM4"},
    {"Frame2", "title", "MODEM通信端口", "Modem Used Port"},
    {"OptCom(9)", "text", "COM1", "COM1"},
    {"OptCom(8)", "text", "COM2", "COM2"},
    {"OptCom(7)", "text", "COM3", "COM3"},
    {"OptCom(6)", "text", "COM4", "COM4"},
    {"Label1", "text", "在市电中断后电池可用:", "Expect Batt. Life"},
    {"Label2(0)", "text", "分", "Min."},
    {"Label4(1)", "text", "秒。", "Sec."},
    {"Label3(0)", "text", "估计电池从欠压起可用:", "Batt. Lift When it Low"},
    {"Label2(1)", "text", "分", "Min"},
    {"Label4(2)", "text", "秒。", "Sec."},
    {"Label3(1)", "text", "关机前几分钟开始显示警告：", "Warning Before Schedule Down"},
    {"Label2(2)", "text", "分。", "Min"},
    {"Label3(2)", "text", "警告信息显示周期：", "Period Warning Time"},
    {"Label4(0)", "text", "秒。", "Sec."},
    {"Label3(3)", "text", "UPS关闭前的缓冲时间：", "Shutdown Delay Time"},
    {"Label5", "text", "紧急呼叫电话：", "PhoneCode for Emergency"},
    {"Label6", "text", "语 言 选 择：", "Used Language:"},
    {"Frame3", "title", "何时需要紧急呼叫", "Call Emergency when"},
    {"Check1(1)", "text", "市电中断", "AC Fail"},
    {"Check1(2)", "text", "电池欠压", "Batt.Low"},
    {"Check1(3)", "text", "UPS异常", "UPS Fail"},
    {"lblShutdownAction", "text", "关机方式：", "Shutdown Action"},
    {"cmdSave", "toolTip", "保存", "Save"},
    {"cmdExit", "toolTip", "退出", "Cancel"},
};

// The table's first row names the dialog itself, which is not among its own children, so it is
// returned directly.
QWidget *named(QWidget *dialog, const char *name)
{
    return dialog->objectName() == QLatin1String(name) ? dialog
                                                       : control(dialog, QLatin1String(name));
}

} // namespace

// Apart from opensModelessOwnedByTheMainWindow(), which needs a frmMain, the tests work on a
// Fixture of their own, so changes to the global module1() do not leak from one row to the next.
// Slots ending in _data fill the rows for the slot of the same name.
class TestFrmSetup : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after each row. A closed dialog is deleted through a posted event, and this
    // delivers it before the next row starts.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void loadShowsTheFile_data();
    void loadShowsTheFile();
    void textsOfBothLanguages_data();
    void textsOfBothLanguages();
    void layoutKeepsColumnsAndRows_data();
    void layoutKeepsColumnsAndRows();
    void keyFilter_data();
    void keyFilter();
    void editingKeysStillWork();
    void emptyBoxShowsZeroWhenLeft();
    void enterSavesAnEmptyBoxAsZero();
    void pastedTextIsSavedAsItsDigits();
    void saveWithThePortKept_data();
    void saveWithThePortKept();
    void portChangeAsksForTheReload();
    void aNutSourceKeepsThePortGroupShut();
    void theServiceSettingsAreShownReadOnly_data();
    void theServiceSettingsAreShownReadOnly();
    void followingTheServiceSavesTheLanguageAlone_data();
    void followingTheServiceSavesTheLanguageAlone();
    void refusesPhoneNumbers_data();
    void refusesPhoneNumbers();
    void unwritableFileIsReportedAndTheSaveGoesOn();
    void closingSavesNothing_data();
    void closingSavesNothing();
    void opensModelessOwnedByTheMainWindow();
    void theMeasuredBatteryLifeStandsBesideTheTyped_data();
    void theMeasuredBatteryLifeStandsBesideTheTyped();
    void theInstallDateIsHandedOnAndKestrelIniKeepsItsLayout();
    void aSleepIsAChoiceOnlyOnceLogindSaysYes();
};

void TestFrmSetup::loadShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("options"); // UPS group, modem group
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QList<bool>>("checks");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("language");

    QTest::newRow("example") << kExample
                             << QStringList{QStringLiteral("OptCom(1)"),
                                            QStringLiteral("OptCom(9)")}
                             << QStringList{QStringLiteral("10"), QStringLiteral("0"),
                                            QStringLiteral("3"),  QStringLiteral("0"),
                                            QStringLiteral("2"),  QStringLiteral("30")}
                             << 0 << QList<bool>{true, false, false} << "6601234" << 0;
    // Before the record is shown the groups hold "Auto" and the modem's COM2.
    QTest::newRow("no file") << QByteArray()
                             << QStringList{QStringLiteral("OptCom(0)"),
                                            QStringLiteral("OptCom(8)")}
                             << QStringList{QStringLiteral("0"), QStringLiteral("0"),
                                            QStringLiteral("0"), QStringLiteral("0"),
                                            QStringLiteral("0"), QStringLiteral("0")}
                             << 0 << QList<bool>{false, false, false} << "" << 0;
    // Flags 11 lack the hundreds digit, so the first check box stays clear. Modem port 4 selects
    // OptCom(6), and the four phone bytes must appear as the two characters 总机.
    QTest::newRow("COM3, modem COM4, 600 S, Chinese")
        << QByteArray("3,1,90,12,5,15,120,10,4,11,\"\xd7\xdc\xbb\xfa\",1\r\n")
        << QStringList{QStringLiteral("OptCom(3)"), QStringLiteral("OptCom(6)")}
        << QStringList{QStringLiteral("1"), QStringLiteral("90"), QStringLiteral("12"),
                       QStringLiteral("5"), QStringLiteral("15"), QStringLiteral("120")}
        << 10 << QList<bool>{false, true, true} << QString::fromUtf8("总机") << 1;
    // Values outside their lists: ports 7 and 9 leave the groups at Auto and the modem's COM2,
    // delay 11 is one past the last index 10 and selects nothing, and language 2 shows as entry 1.
    QTest::newRow("hand-edited indices")
        << QByteArray("7,10,0,3,0,2,30,11,9,111,\"\",2\r\n")
        << QStringList{QStringLiteral("OptCom(0)"), QStringLiteral("OptCom(8)")}
        << QStringList{QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("3"),
                       QStringLiteral("0"),  QStringLiteral("2"), QStringLiteral("30")}
        << -1 << QList<bool>{true, true, true} << "" << 1;
}

void TestFrmSetup::loadShowsTheFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(QStringList, boxes);
    QFETCH(int, delay);
    QFETCH(QList<bool>, checks);
    QFETCH(QString, phone);
    QFETCH(int, language);
    Fixture f(ini);

    QCOMPARE(checkedIn(f.dialog, "Frame1"), options[0]);
    QCOMPARE(checkedIn(f.dialog, "Frame2"), options[1]);
    // The dialog keeps the port as the file had it, even where no option matches: in the
    // hand-edited row it reports 7 while Auto is checked.
    QCOMPARE(f.dialog->loadedUpsPort(), module1().Settings[SettingsRecord::UpsPort]);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(f.txt(i)->text(), boxes[i]);
        QCOMPARE(f.txt(i)->cursorPosition(), boxes[i].size());
    }
    QCOMPARE(control<QComboBox>(f.dialog, QStringLiteral("cob"))->currentIndex(), delay);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(control<QCheckBox>(f.dialog, arrayName("Check1", i + 1))->isChecked(), checks[i]);
    QCOMPARE(control<QLineEdit>(f.dialog, QStringLiteral("txtPhone"))->text(), phone);
    QCOMPARE(control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"))->currentIndex(), language);
}

// 1000 is the offset of the Chinese texts, matching the save, which sets LanguageOffset to 1000
// times the language index.
void TestFrmSetup::textsOfBothLanguages_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("english") << 0;
    QTest::newRow("chinese") << 1000;
}

void TestFrmSetup::textsOfBothLanguages()
{
    QFETCH(int, offset);
    // The record still says language 0 in the Chinese row; the texts must follow the offset alone.
    Fixture f(kExample, int16_t(offset));
    for (const Caption &c : kCaptions) {
        QWidget *w = named(f.dialog, c.control);
        QVERIFY(w);
        const QString expected = QString::fromUtf8(offset == 0 ? c.english : c.chinese);
        QCOMPARE(w->property(c.property).toString(), expected);
        // Equal strings do not prove that the font can draw them, so this also looks for a
        // character without a glyph. The control's name becomes the failure message.
        QVERIFY2(firstMissingGlyph(expected, w->font()).isEmpty(), c.control);
    }
    for (auto *l : f.dialog->findChildren<QLabel *>())
        QCOMPARE(l->textFormat(), Qt::PlainText);
    // Both lists are the same in both languages, and only pick.
    auto *cob = control<QComboBox>(f.dialog, QStringLiteral("cob"));
    // Entry 3 is 180 S and entry 10 is 600 S, 60 seconds to the index, while entry 0 stands for 30
    // S in place of zero.
    QCOMPARE(cob->count(), 11);
    QCOMPARE(cob->itemText(0), QStringLiteral("30 S"));
    QCOMPARE(cob->itemText(3), QStringLiteral("180 S"));
    QCOMPARE(cob->itemText(10), QStringLiteral("600 S"));
    QVERIFY(!cob->isEditable());
    auto *languages = control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"));
    QCOMPARE(languages->itemText(0), QStringLiteral(" English"));
    QCOMPARE(languages->itemText(1), QStringLiteral(" Chinese(Simp.)"));
    QVERIFY(!languages->isEditable());
    // Picture buttons: no caption of their own.
    QVERIFY(f.button(QStringLiteral("cmdSave"))->text().isEmpty());
    QVERIFY(!f.button(QStringLiteral("cmdSave"))->icon().isNull());
    QVERIFY(!f.button(QStringLiteral("cmdExit"))->icon().isNull());
}

void TestFrmSetup::layoutKeepsColumnsAndRows_data()
{
    textsOfBothLanguages_data();
}

void TestFrmSetup::layoutKeepsColumnsAndRows()
{
    QFETCH(int, offset);
    Fixture f(kExample, int16_t(offset));
    // Controls inside a frame have coordinates relative to that frame; mapping them to the dialog
    // makes the rectangles comparable.
    const auto place = [&f](const char *name) {
        QWidget *w = control(f.dialog, QLatin1String(name));
        return QRect(w->mapTo(f.dialog, QPoint(0, 0)), w->size());
    };
    // Left column: the UPS frame above the modem frame, each option under the other.
    QVERIFY(place("Frame1").bottom() < place("Frame2").top());
    for (const char *name : {"Frame1", "Frame2"})
        QVERIFY(place(name).right() < place("Label6").left());
    const QStringList upsOrder{QStringLiteral("OptCom(0)"), QStringLiteral("OptCom(1)"),
                               QStringLiteral("OptCom(2)"), QStringLiteral("OptCom(3)"),
                               QStringLiteral("OptCom(4)")};
    const QStringList modemOrder{QStringLiteral("OptCom(9)"), QStringLiteral("OptCom(8)"),
                                 QStringLiteral("OptCom(7)"), QStringLiteral("OptCom(6)")};
    // QRect::bottom() is the last pixel row inside the rectangle, so the strict comparison allows
    // neighbours that touch but not an overlap: top 0 and height 10 give bottom 9, and the next
    // may start at 10.
    for (const QStringList &order : {upsOrder, modemOrder}) {
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(place(qPrintable(order[i - 1])).bottom() < place(qPrintable(order[i])).top());
    }
    // Right column, top to bottom; caption left of its boxes, unit right of each box.
    const char *rows[][5] = {
        {"Label6", "cobLanguege"},
        {"Label1", "txt(0)", "Label2(0)", "txt(1)", "Label4(1)"},
        {"Label3(0)", "txt(2)", "Label2(1)", "txt(3)", "Label4(2)"},
        {"Label3(1)", "txt(4)", "Label2(2)"},
        {"Label3(2)", "txt(5)", "Label4(0)"},
        {"Label3(3)", "cob"},
        {"Label5", "txtPhone"},
        {"Frame3"},
        {"cmdSave", "cmdExit"},
    };
    // Starts at -1 so that a first row whose top is 0 would still pass the strict comparison.
    int previousBottom = -1;
    for (const auto &row : rows) {
        int rowBottom = 0;
        for (int i = 0; i < 5 && row[i]; ++i) {
            const QRect r = place(row[i]);
            // Compared with the lowest edge of the whole row above, not just with the control
            // directly over it, so a tall control there cannot reach into this row.
            QVERIFY2(r.top() > previousBottom, row[i]);
            if (i > 0)
                QVERIFY2(place(row[i - 1]).right() < r.left(), row[i]);
            rowBottom = std::max(rowBottom, r.bottom());
        }
        previousBottom = rowBottom;
    }
    QVERIFY(place("Check1(1)").right() < place("Check1(2)").left());
    QVERIFY(place("Check1(2)").right() < place("Check1(3)").left());
    // No text is cut: every caption has the room its text needs, inside the dialog.
    for (QWidget *w : f.dialog->findChildren<QWidget *>()) {
        if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w))
            continue;
        // sizeHint() is the width the text asks for in the current font, and it changes with the
        // language, which is why the test runs for both offsets.
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        QVERIFY2(f.dialog->rect().contains(QRect(w->mapTo(f.dialog, QPoint(0, 0)), w->size())),
                 qPrintable(w->objectName()));
    }
}

// Boxes 0 and 5 take three digits, boxes 1 and 4 two. A refused character is dropped without
// ending the input, so 1a2 becomes 12.
void TestFrmSetup::keyFilter_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed"); // "\b" is Backspace
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter between digits") << 0 << "1a2"
                                           << "12";
    QTest::newRow("letters only") << 5 << "abc"
                                  << "";
    QTest::newRow("signs and blanks") << 2 << "-5 +."
                                      << "5";
    QTest::newRow("three-digit box stops at three") << 0 << "1234"
                                                    << "123";
    QTest::newRow("two-digit seconds box stops at two") << 1 << "123"
                                                        << "12";
    QTest::newRow("two-digit warning box stops at two") << 4 << "987"
                                                        << "98";
    QTest::newRow("three-digit period box") << 5 << "1234"
                                            << "123";
    QTest::newRow("backspace edits") << 3 << "12\b3"
                                     << "13";
    // The box is full at 12; two Backspaces empty it and 45 fits. A limit that held back Backspace
    // as well would leave the box stuck at 12.
    QTest::newRow("backspace makes room") << 1 << "12\b\b45"
                                          << "45";
}

void TestFrmSetup::keyFilter()
{
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Fixture f(kExample);
    QLineEdit *edit = f.txt(box);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
}

// Delete after Home takes the 3 from 30 and leaves 0; a 5 typed at the end gives 05, so a leading
// zero is kept while typing.
void TestFrmSetup::editingKeysStillWork()
{
    Fixture f(kExample);
    QLineEdit *edit = f.txt(5); // "30", cursor at the end
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("0"));
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("5"));
    QCOMPARE(edit->text(), QStringLiteral("05"));

    // The phone box has no filter and no limit.
    auto *phone = control<QLineEdit>(f.dialog, QStringLiteral("txtPhone"));
    phone->clear();
    QTest::keyClicks(phone, QStringLiteral("9,P-66 0123456789"));
    QCOMPARE(phone->text(), QStringLiteral("9,P-66 0123456789"));
}

void TestFrmSetup::emptyBoxShowsZeroWhenLeft()
{
    Fixture f(kExample);
    f.dialog->activateWindow();
    // Leaving a box is noticed through focus events, which need an active window, so the test
    // waits for that before it moves the focus.
    QVERIFY(QTest::qWaitForWindowActive(f.dialog));
    QLineEdit *minutes = f.txt(0);
    minutes->setFocus();
    // The box holds 10, so two Backspaces empty it. It must stay empty while the cursor is in it
    // and turn to 0 with the Tab.
    QTest::keyClick(minutes, Qt::Key_Backspace);
    QTest::keyClick(minutes, Qt::Key_Backspace);
    QCOMPARE(minutes->text(), QString());
    QTest::keyClick(minutes, Qt::Key_Tab);
    QVERIFY(!minutes->hasFocus());
    QCOMPARE(minutes->text(), QStringLiteral("0"));
    // A box that holds digits keeps them.
    f.txt(1)->setFocus();
    f.txt(2)->setFocus();
    QCOMPARE(f.txt(1)->text(), QStringLiteral("0"));
    QCOMPARE(f.txt(2)->text(), QStringLiteral("3"));
}

void TestFrmSetup::enterSavesAnEmptyBoxAsZero()
{
    Fixture f(kExample);
    f.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.dialog));
    // Box 5 is the seventh field of the line, so 30 becomes 0 there. The test does not move the
    // focus away first, so the zero cannot be left to the step that fills a box on leaving it.
    QLineEdit *period = f.txt(5);
    period->setFocus();
    period->clear();
    // Enter saves while the cursor is still in the box just emptied.
    QTest::keyClick(period, Qt::Key_Return);
    QTRY_VERIFY(f.closed());
    QCOMPARE(f.file(), QByteArray("1,10,0,3,0,2,0,0,1,100,\"6601234\",0\r\n"));
    QCOMPARE(module1().Settings[SettingsRecord::WarnPeriodSec], 0);
}

void TestFrmSetup::pastedTextIsSavedAsItsDigits()
{
    Fixture f(kExample);
    // Pasting goes past the key filter, so 4x5 stands in the box as it is. The save then keeps the
    // digits: 4x5 becomes 45, and ab, which has none, becomes 0.
    QApplication::clipboard()->setText(QStringLiteral("4x5"));
    f.txt(0)->clear();
    f.txt(0)->paste();
    QCOMPARE(f.txt(0)->text(), QStringLiteral("4x5"));
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    f.txt(1)->clear();
    f.txt(1)->paste();
    f.save();
    QVERIFY(f.closed());
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.file(), QByteArray("1,45,0,3,0,2,30,0,1,100,\"6601234\",0\r\n"));
    QCOMPARE(f.receiver.saves, 1);
    // 45 here means that the record already held the new minutes when settingsSaved() was called.
    QCOMPARE(f.receiver.battLifeMinAtSave, 45);
}

// chosen is a small script: words are separated by blanks, name=index sets a list and a bare name
// is clicked. file is the exact line expected afterwards, and portIndex counts ports from 0, so 0
// reads as Com1 and 1 as Com2.
void TestFrmSetup::saveWithThePortKept_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("chosen"); // controls clicked before Save
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("portLine");
    QTest::addColumn<QString>("menuCaption");
    QTest::addColumn<QString>("command");

    QTest::newRow("COM1, nothing changed")
        << kExample << 0 << "" << kExample << "UPS Install on:Com1"
        << "&Configure"
        << "S.5";
    // The port field stays 0 for automatic, while the port line shows the port in use: index 1
    // gives Com2.
    QTest::newRow("auto: the port the search found")
        << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n") << 1 << ""
        << QByteArray("0,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n") << "UPS Install on:Com2"
        << "&Configure"
        << "S.5";
    QTest::newRow("English to Chinese")
        << kExample << 0 << "cobLanguege=1"
        << QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n")
        << QString::fromUtf8("UPS安装在：COM1") << QString::fromUtf8("系统设置(&C)") << "S.5";
    // Clicking Check1(1) clears it and clicking Check1(2) sets it, so the flags go from 100 to
    // 010, written as 10. Delay entry 10 is 600 seconds, ten minutes, and the command becomes S10;
    // entry 0, half a minute, gives S.5.
    QTest::newRow("600 S, modem COM4, only battery low")
        << kExample << 0 << "cob=10 OptCom(6) Check1(1) Check1(2)"
        << QByteArray("1,10,0,3,0,2,30,10,4,10,\"6601234\",0\r\n") << "UPS Install on:Com1"
        << "&Configure"
        << "S10";
}

void TestFrmSetup::saveWithThePortKept()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, portIndex);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, file);
    QFETCH(QString, portLine);
    QFETCH(QString, menuCaption);
    QFETCH(QString, command);
    Fixture f(ini);
    f.state.PortIndex = int16_t(portIndex);
    // A text that the save does not write, so a port line left alone would show up in the
    // comparison.
    f.state.controls.setText(C::Label14, QStringLiteral("before"));

    for (const QString &choice : chosen.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = choice.split(u'=');
        if (parts.size() == 2)
            control<QComboBox>(f.dialog, parts[0])->setCurrentIndex(parts[1].toInt());
        else
            QTest::mouseClick(f.button(parts[0]), Qt::LeftButton);
    }
    f.save();

    QVERIFY(f.closed());
    QCOMPARE(f.receiver.reloads, 0);
    QCOMPARE(f.file(), file);
    // Reading the file back and comparing it with module1() proves that disk and memory hold the
    // same record, beyond the bytes matching the row.
    SettingsRecord fromFile;
    QVERIFY(readSettingsFile(f.folder.filePath(QStringLiteral("Kestrel.ini")), fromFile));
    QCOMPARE(module1().Settings, fromFile);
    QCOMPARE(switchOffText(), command);
    QCOMPARE(module1().LanguageOffset, int16_t(1000 * fromFile[SettingsRecord::Language]));
    QCOMPARE(f.receiver.saves, 1);
    QCOMPARE(f.state.controls.text(C::Label14), portLine);
    QCOMPARE(f.state.controls.text(C::mnuSetup), menuCaption);
}

void TestFrmSetup::aNutSourceKeepsThePortGroupShut()
{
    Fixture f(kExample);
    // With the UPS followed through a server no local port applies, so the group is disabled and
    // its tool tip names the source.
    f.dialog->showUpsFollowedThrough(QStringLiteral("myups@nas.local"));
    const QString portLine = QStringLiteral("UPS Install on:myups@nas.local");
    f.state.controls.setText(C::Label14, portLine);
    QSignalSpy portLineOutdated(f.dialog.data(), &frmSetup::portLineOutdated);
    // The click lands on a disabled option and must change nothing; the save below then finds the
    // port as it was and asks for no reload.
    QTest::mouseClick(f.button(QStringLiteral("OptCom(3)")), Qt::LeftButton);
    QVERIFY(!f.button(QStringLiteral("OptCom(3)"))->isChecked());
    QVERIFY(f.button(QStringLiteral("OptCom(9)"))->isEnabled()); // the modem's group is its own
    QVERIFY(control<QWidget>(f.dialog, QStringLiteral("Frame1"))
                ->toolTip()
                .contains(QLatin1String("myups@nas.local")));
    f.save();
    QCOMPARE(f.receiver.reloads, 0);
    QCOMPARE(f.file(), QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n"));
    // No COM port in the line that names the server: the link writes it again.
    QCOMPARE(f.state.controls.text(C::Label14), portLine);
    QCOMPARE(portLineOutdated.size(), 1);
}

void TestFrmSetup::theServiceSettingsAreShownReadOnly_data()
{
    QTest::addColumn<int>("languageOffset"); // the user's own
    QTest::addColumn<bool>("said");          // the service has told its settings
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("checked"); // in the UPS and the modem group
    QTest::addColumn<QString>("note");    // a part of the note, in the user's language

    // The same numbers as the six boxes of the record built in the test. Each differs from the
    // user's value at its place in kExample, so a mix-up would show.
    const QStringList service{QStringLiteral("5"),  QStringLiteral("30"), QStringLiteral("1"),
                              QStringLiteral("15"), QStringLiteral("3"),  QStringLiteral("60")};
    QTest::newRow("English") << 0 << true << service << "OptCom(2) OptCom(7)"
                             << "/srv/ups/Kestrel.ini and /etc/kestrel-monitor/platform.ini";
    QTest::newRow("Chinese") << 1000 << true << service << "OptCom(2) OptCom(7)"
                             << QString::fromUtf8(
                                    "/srv/ups/Kestrel.ini和/etc/kestrel-monitor/platform.ini");
    // Not the user's numbers in their place: nothing.
    QTest::newRow("not said yet") << 0 << false
                                  << QStringList{QStringLiteral(""), QStringLiteral(""),
                                                 QStringLiteral(""), QStringLiteral(""),
                                                 QStringLiteral(""), QStringLiteral("")}
                                  << " "
                                  << "/var/lib/kestrel-monitor/Kestrel.ini and";
}

void TestFrmSetup::theServiceSettingsAreShownReadOnly()
{
    QFETCH(int, languageOffset);
    QFETCH(bool, said);
    QFETCH(QStringList, boxes);
    QFETCH(QString, checked);
    QFETCH(QString, note);
    // The user's own Kestrel.ini, in the language they run in.
    const QByteArray userFile =
        languageOffset == 0 ? kExample : QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n");
    // File and offset must agree on the language here, because the language list is checked
    // against the record and the texts against the offset.
    Fixture f(userFile, int16_t(languageOffset));
    SettingsRecord record;
    // Eleven numbers in file order, without the phone: port 2, the six boxes, delay entry 4, modem
    // port 3, flags 110, language 1. That language is not the user's in the English rows, where
    // the list must still show entry 0.
    record.items = {2, 5, 30, 1, 15, 3, 60, 4, 3, 110, 1};
    record.PhoneNumber = QStringLiteral("6609876");
    std::optional<ServedSettings> served;
    if (said)
        served = ServedSettings::of(record, QStringLiteral("/srv/ups/Kestrel.ini"),
                                    QStringLiteral("/etc/kestrel-monitor/platform.ini"));
    f.dialog->showServiceSettings(served);

    QStringList shown;
    for (int i = 0; i < 6; ++i)
        shown << f.txt(i)->text();
    QCOMPARE(shown, boxes);
    // Port 2 gives OptCom(2) and modem port 3 gives OptCom(7). Before the service has answered,
    // both names are null and just the blank between them remains.
    QCOMPARE(checkedIn(f.dialog, "Frame1") + u' ' + checkedIn(f.dialog, "Frame2"), checked);
    QCOMPARE(control<QComboBox>(f.dialog, QStringLiteral("cob"))->currentIndex(), said ? 4 : -1);
    QCOMPARE(control<QCheckBox>(f.dialog, QStringLiteral("Check1(2)"))->isChecked(), said);
    // The number is the service's secret; the language the user's own.
    auto *phone = control<QLineEdit>(f.dialog, QStringLiteral("txtPhone"));
    QCOMPARE(phone->text(), QString());
    QCOMPARE(phone->placeholderText().isEmpty(), !said);
    QCOMPARE(control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"))->currentIndex(),
             languageOffset == 0 ? 0 : 1);
    QCOMPARE(f.dialog->windowTitle(),
             languageOffset == 0 ? QStringLiteral("Configure") : QString::fromUtf8("系统设置"));

    // Where they are changed, whole on the dialog.
    auto *label = control<QLabel>(f.dialog, QStringLiteral("lblServiceSettings"));
    QVERIFY(label->isVisible());
    QVERIFY2(label->text().contains(note), qPrintable(label->text()));
    QVERIFY(f.dialog->rect().contains(label->geometry()));
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QCOMPARE(firstMissingGlyph(label->text(), label->font()), QString());

    // Every control of the service's is shut; the language list and Save stay the user's, and
    // Enter with the language kept just closes.
    for (const char *name : {"Frame1", "Frame2", "Frame3", "txt(0)", "txt(5)", "cob", "txtPhone"})
        QVERIFY2(!control<QWidget>(f.dialog, QLatin1String(name))->isEnabled(), name);
    QVERIFY(control<QWidget>(f.dialog, QStringLiteral("cobLanguege"))->isEnabled());
    QVERIFY(f.button(QStringLiteral("cmdSave"))->isVisible());
    QVERIFY(f.button(QStringLiteral("cmdSave"))->isEnabled());
    // The language was not touched, so Enter closes the dialog with nothing written and neither
    // callback made.
    QTest::keyClick(f.dialog, Qt::Key_Return);
    QVERIFY(f.closed());
    QCOMPARE(f.receiver.saves, 0);
    QCOMPARE(f.receiver.reloads, 0);
    QCOMPARE(f.file(), userFile);
    // 10 is the user's own value: showing the service's 5 must not have put it into the record.
    QCOMPARE(module1().Settings[SettingsRecord::BattLifeMin], 10);
    QVERIFY(f.boxes.shown.isEmpty());
}

// The rows differ in the direction of the language change and in whether the user's file can be
// written. An empty box means that no message is expected; file is not compared in the unwritable
// row.
void TestFrmSetup::followingTheServiceSavesTheLanguageAlone_data()
{
    QTest::addColumn<int>("languageOffset"); // the user's before the save
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QByteArray>("file"); // the user's own afterwards
    QTest::addColumn<QString>("menuCaption");
    QTest::addColumn<QString>("box"); // a part of the box shown, or empty

    QTest::newRow("English to Chinese")
        << 0 << 1 << true << QByteArray("1,10,0,3,0,2,30,0,1,100,\"6601234\",1\r\n")
        << QString::fromUtf8("系统设置(&C)") << QString();
    QTest::newRow("Chinese to English")
        << 1000 << 0 << true << kExample << "&Configure" << QString();
    // Kept in use until the program ends, and the box says so in it.
    QTest::newRow("Chinese, the file not writable")
        << 0 << 1 << false << QByteArray() << QString::fromUtf8("系统设置(&C)")
        << QString::fromUtf8("无法写入Kestrel.ini");
}

void TestFrmSetup::followingTheServiceSavesTheLanguageAlone()
{
    QFETCH(int, languageOffset);
    QFETCH(int, chosen);
    QFETCH(bool, writable);
    QFETCH(QByteArray, file);
    QFETCH(QString, menuCaption);
    QFETCH(QString, box);
    // Sets the language field at the end of the line to match the offset. The pattern occurs once,
    // right behind the phone's closing quote, and for offset 0 it is replaced by itself.
    const QByteArray own = QByteArray(kExample).replace(
        "\",0\r", languageOffset == 0 ? QByteArray("\",0\r") : QByteArray("\",1\r"));
    Fixture f(own, int16_t(languageOffset));
    // Done after the fixture has read the file: a folder of the same name then makes the write
    // fail.
    if (!writable) {
        QVERIFY(QFile::remove(f.folder.filePath(QStringLiteral("Kestrel.ini"))));
        QVERIFY(QDir(f.folder.filePath(QStringLiteral("."))).mkdir(QStringLiteral("Kestrel.ini")));
    }
    const QString serviceFile = f.folder.filePath(QStringLiteral("service-Kestrel.ini"));
    const QByteArray serviceBytes = "2,5,30,1,15,3,60,4,3,110,\"6609876\",0\r\n";
    QVERIFY(writeFileBytes(serviceFile, serviceBytes));
    SettingsRecord service;
    QVERIFY(readSettingsFile(serviceFile, service));
    const ServedSettings served = ServedSettings::of(
        service, serviceFile, QStringLiteral("/etc/kestrel-monitor/platform.ini"));
    // As the follower leaves the run: the service's numbers, the user's language.
    module1().Settings = served.followedBy(module1().Settings);
    const SettingsRecord running = module1().Settings;
    f.dialog->showServiceSettings(served);
    QSignalSpy portLineOutdated(f.dialog.data(), &frmSetup::portLineOutdated);

    control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"))->setCurrentIndex(chosen);
    f.save();

    QVERIFY(f.closed());
    // The wording of the port line depends on the language, so it is reported as outdated once,
    // even though the port has not changed.
    QCOMPARE(portLineOutdated.size(), 1);
    if (writable)
        QCOMPARE(f.file(), file);
    QCOMPARE(readFileBytes(serviceFile), serviceBytes);
    // Still the service's numbers; only the language moved, and nothing reloads or recounts.
    SettingsRecord expected = running;
    expected[SettingsRecord::Language] = int16_t(chosen);
    QCOMPARE(module1().Settings, expected);
    QCOMPARE(module1().LanguageOffset, int16_t(1000 * chosen));
    QCOMPARE(f.receiver.saves, 0);
    QCOMPARE(f.receiver.reloads, 0);
    QCOMPARE(f.state.controls.text(C::mnuSetup), menuCaption);
    QCOMPARE(f.boxes.shown.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(f.boxes.shown[0].text.contains(box), qPrintable(f.boxes.shown[0].text));
}

// A changed port goes to reloadWindow(), which is called after the dialog has closed and the
// record holds the new port, so the main window can start again from it.
void TestFrmSetup::portChangeAsksForTheReload()
{
    Fixture f(kExample);
    f.state.controls.setText(C::Label14, QStringLiteral("before"));
    QTest::mouseClick(f.button(QStringLiteral("OptCom(3)")), Qt::LeftButton);
    f.save();

    QCOMPARE(f.receiver.reloads, 1);
    // Closed first, then the main window reloaded with everything saved.
    QVERIFY(!f.receiver.dialogOpenAtReload);
    QCOMPARE(f.receiver.logAtReload[SettingsRecord::UpsPort], 3);
    QCOMPARE(f.file(), QByteArray("3,10,0,3,0,2,30,0,1,100,\"6601234\",0\r\n"));
    // The reload writes the port line itself.
    QCOMPARE(f.state.controls.text(C::Label14), QStringLiteral("before"));
}

// The phone stands in quotes on a single line of the file, so a quote or a line break inside it
// would break the record apart. says is a part of the refusal, in the language of the offset.
void TestFrmSetup::refusesPhoneNumbers_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("says");
    QTest::newRow("quote, English") << "66\"01" << 0 << "double quote";
    QTest::newRow("quote, Chinese") << "66\"01" << 1000 << QString::fromUtf8("双引号");
    QTest::newRow("tab") << "66\t01" << 0 << "tab";
    QTest::newRow("CR") << "6601\r" << 1000 << QString::fromUtf8("控制字符");
    QTest::newRow("LF") << "66\n01" << 0 << "line break";
}

void TestFrmSetup::refusesPhoneNumbers()
{
    QFETCH(QString, phone);
    QFETCH(int, offset);
    QFETCH(QString, says);
    Fixture f(kExample, int16_t(offset));
    // Compared after the refusal: the port option clicked below must not have slipped into the
    // record either.
    const SettingsRecord before = module1().Settings;
    auto *phoneBox = control<QLineEdit>(f.dialog, QStringLiteral("txtPhone"));
    phoneBox->setText(phone);
    // Confirms that the line edit did not replace or drop the character, since otherwise there
    // would be nothing to refuse.
    QVERIFY2(phoneBox->text() == phone, "the box holds the character");
    QTest::mouseClick(f.button(QStringLiteral("OptCom(2)")), Qt::LeftButton);
    f.save();

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
    QVERIFY2(f.boxes.shown[0].text.contains(says), qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.boxes.shown[0].title, LoadText(TextId::Warning));
    QVERIFY(!f.closed());
    QCOMPARE(f.file(), kExample);
    QCOMPARE(module1().Settings, before);
    QCOMPARE(f.receiver.reloads, 0);

    // Corrected, it saves.
    phoneBox->setText(QStringLiteral("6601"));
    // The port choice from before the refusal is still in the dialog, so this save writes 2 and
    // asks for the reload.
    f.save();
    QVERIFY(f.closed());
    QCOMPARE(f.file(), QByteArray("2,10,0,3,0,2,30,0,1,100,\"6601\",0\r\n"));
    QCOMPARE(f.receiver.reloads, 1);
}

void TestFrmSetup::unwritableFileIsReportedAndTheSaveGoesOn()
{
    // The box comes after the record changed: it speaks the language just saved.
    Fixture f(kExample, 0);
    control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"))->setCurrentIndex(1);
    // A folder in the file's place: the rename over it fails.
    QVERIFY(QFile::remove(f.folder.filePath(QStringLiteral("Kestrel.ini"))));
    QVERIFY(QDir(f.folder.filePath(QStringLiteral("."))).mkdir(QStringLiteral("Kestrel.ini")));
    f.txt(0)->setText(QStringLiteral("20"));
    f.save();

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
    QVERIFY2(f.boxes.shown[0].text.contains(QString::fromUtf8("无法写入")),
             qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.boxes.shown[0].title, QString::fromUtf8("警告"));
    // The new values are in use all the same, and the dialog finishes its save.
    QCOMPARE(module1().Settings[SettingsRecord::BattLifeMin], 20);
    // The callback still runs after the failed write, with the new minutes in place, so the
    // countdown follows what is in use.
    QCOMPARE(f.receiver.saves, 1);
    QCOMPARE(f.receiver.battLifeMinAtSave, 20);
    QVERIFY(f.closed());
    QCOMPARE(f.state.controls.text(C::Label14), QString::fromUtf8("UPS安装在：COM1"));
}

void TestFrmSetup::closingSavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cmdExit") << "cmdExit";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("shutdown sequence") << "close";
}

void TestFrmSetup::closingSavesNothing()
{
    QFETCH(QString, how);
    Fixture f(kExample);
    const Module1 before = module1();
    // One edit each to an option, a number box and a list, so that a value applied before Save
    // would be caught in one of them.
    QTest::mouseClick(f.button(QStringLiteral("OptCom(3)")), Qt::LeftButton);
    f.txt(0)->setText(QStringLiteral("99"));
    control<QComboBox>(f.dialog, QStringLiteral("cobLanguege"))->setCurrentIndex(1);

    if (how == QStringLiteral("cmdExit"))
        QTest::mouseClick(f.button(QStringLiteral("cmdExit")), Qt::LeftButton);
    else if (how == QStringLiteral("Esc"))
        QTest::keyClick(f.dialog, Qt::Key_Escape);
    else
        f.dialog->close();

    QVERIFY(f.closed());
    // Closing just posts the deletion; delivering it here lets the next check see that the dialog
    // really goes away and is not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.dialog.isNull());
    QCOMPARE(f.file(), kExample);
    QCOMPARE(module1().Settings, before.Settings);
    QCOMPARE(module1().LanguageOffset, before.LanguageOffset);
    QCOMPARE(f.receiver.reloads, 0);
    QCOMPARE(f.receiver.saves, 0);
}

// Works without Fixture because the owner matters here: the factory is registered with a real main
// window, which must become the dialog's parent.
void TestFrmSetup::opensModelessOwnedByTheMainWindow()
{
    TempProgramFolder folder;
    module1() = Module1{};
    MainState state;
    frmMain window(state);
    ReloadReceiver receiver;
    window.registerOwnedWindow(C::mnuSetup,
                               frmSetup::factory(state, &receiver, &ReloadReceiver::settingsSaved,
                                                 &ReloadReceiver::reloadWindow));
    window.show();

    QPointer<QWidget> first = window.showOwnedWindow(C::mnuSetup);
    QVERIFY(qobject_cast<frmSetup *>(first));
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->parentWidget(), &window);
    // A widget with a parent is normally drawn inside it; isWindow() confirms that the dialog is
    // still a window of its own.
    QVERIFY(first->isWindow());
    // Asking again while it is open returns the same dialog and opens no second one.
    QCOMPARE(window.showOwnedWindow(C::mnuSetup), first.data());

    // The factory's dialog reaches the receiver.
    QTest::mouseClick(first->findChild<QAbstractButton *>(QStringLiteral("OptCom(2)")),
                      Qt::LeftButton);
    QTest::mouseClick(first->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);
    // The record was reset and the test wrote no file, so it stands at Auto; choosing port 2 is a
    // port change and leads to the reload callback.
    QCOMPARE(receiver.reloads, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    module1() = Module1{};
}

// The measured 465 s are 7 min 45 s. The warning starts above 120 % of that, 558 s: 9 min 18 s is
// exactly 558 and stays quiet, 9 min 19 s warns. A typed time below the measured one gives no
// warning.
void TestFrmSetup::theMeasuredBatteryLifeStandsBesideTheTyped_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<int>("measured"); // -1: nothing measured yet
    QTest::addColumn<bool>("warns");

    QTest::newRow("typed a little above the measured") << "8"
                                                       << "0" << 465 << false;
    QTest::newRow("typed just 20 % above") << "9"
                                           << "18" << 465 << false;
    QTest::newRow("typed more than 20 % above") << "9"
                                                << "19" << 465 << true;
    QTest::newRow("typed far above") << "10"
                                     << "0" << 465 << true;
    QTest::newRow("typed below") << "5"
                                 << "0" << 465 << false;
    QTest::newRow("nothing measured yet") << "10"
                                          << "0" << -1 << false;
}

void TestFrmSetup::theMeasuredBatteryLifeStandsBesideTheTyped()
{
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(int, measured);
    QFETCH(bool, warns);

    Fixture f(kExample);
    const std::optional<int> shown = measured >= 0 ? std::optional<int>(measured) : std::nullopt;
    f.dialog->showBattery(BatteryConfig{}, shown, 42);
    f.txt(0)->setText(minutes);
    f.txt(1)->setText(seconds);
    QCOMPARE(f.dialog->runtimeWarningShown(), warns);
    auto *label = control<QLabel>(f.dialog, QStringLiteral("lblMeasured"));
    QCOMPARE(label->text().contains(QStringLiteral("7 min 45 s at 42 % load")), measured >= 0);
    QAbstractButton *use = f.button(QStringLiteral("cmdUseMeasured"));
    QCOMPARE(use->isEnabled(), measured >= 0);
    if (measured < 0)
        return;

    // The countdown keeps the typed time until the user takes the measured one and saves.
    QTest::mouseClick(use, Qt::LeftButton);
    QCOMPARE(f.txt(0)->text(), QStringLiteral("7"));
    QCOMPARE(f.txt(1)->text(), QStringLiteral("45"));
    // The typed time now equals the measured one, so the warning must go at once, before a save.
    QVERIFY(!f.dialog->runtimeWarningShown());
    QCOMPARE(f.file(), kExample);
    f.save();
    QCOMPARE(f.file(), QByteArray("1,7,45,3,0,2,30,0,1,100,\"6601234\",0\r\n"));
}

void TestFrmSetup::theInstallDateIsHandedOnAndKestrelIniKeepsItsLayout()
{
    Fixture f(kExample);
    BatteryConfig before;
    before.installed = QDate(2022, 5, 1);
    f.dialog->showBattery(before, std::nullopt, std::nullopt);
    auto *date = control<QLineEdit>(f.dialog, QStringLiteral("txtInstalled"));
    QCOMPARE(date->text(), QStringLiteral("2022-05-01"));
    QSignalSpy saved(f.dialog, &frmSetup::batterySaved);

    // A date that is none is refused before anything is saved.
    date->setText(QStringLiteral("2026-02-30"));
    f.save();
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(!f.closed());
    // Neither the signal nor settingsSaved() may come before the date has been accepted, or half
    // of the input would be in use while the dialog is still open.
    QCOMPARE(saved.size(), 0);
    QCOMPARE(f.receiver.saves, 0);

    date->setText(QStringLiteral("2026-02-28"));
    control<QSpinBox>(f.dialog, QStringLiteral("spnLife"))->setValue(5);
    f.save();
    QVERIFY(f.closed());
    QCOMPARE(saved.size(), 1);
    const auto config = saved.front().front().value<BatteryConfig>();
    QCOMPARE(config.installed, std::optional<QDate>(QDate(2026, 2, 28)));
    QCOMPARE(config.lifeYears, 5);
    // Kestrel.ini has no place for them: its one line is as it was.
    QCOMPARE(f.file(), kExample);
}

// Row 0 is the power-off and rows 1 to 3 are sleeps. A sleep row stays disabled until
// showSleepAllowed() reports true for its action; a refusal leaves it disabled, with the reason as
// its tool tip.
void TestFrmSetup::aSleepIsAChoiceOnlyOnceLogindSaysYes()
{
    Fixture f(kExample);
    auto *actions = control<QComboBox>(f.dialog, QStringLiteral("cobShutdownAction"));
    // Whether a single row can be chosen is stored in the model's item, not in the combo box, so
    // the test needs the standard item model.
    const auto model = qobject_cast<QStandardItemModel *>(actions->model());
    QVERIFY(model);
    const auto enabled = [&](int row) { return model->item(row)->isEnabled(); };
    const auto tip = [&](int row) { return actions->itemData(row, Qt::ToolTipRole).toString(); };
    QSignalSpy chosen(f.dialog.data(), &frmSetup::shutdownActionChosen);

    f.dialog->showShutdownAction(ShutdownAction::PowerOff);
    // Before logind's answers only the power-off can be chosen.
    QCOMPARE(actions->currentIndex(), 0);
    QVERIFY(enabled(0));
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(!enabled(row));
        QVERIFY2(tip(row).contains(QLatin1String("Asking logind")), qPrintable(tip(row)));
    }
    f.dialog->showSleepAllowed(ShutdownAction::Hibernate, true,
                               QStringLiteral("CanHibernate: yes"));
    f.dialog->showSleepAllowed(ShutdownAction::HybridSleep, false,
                               QStringLiteral("CanHybridSleep: challenge (a password)"));
    QVERIFY(enabled(1));
    QVERIFY(!enabled(2));
    QCOMPARE(tip(2), QStringLiteral("CanHybridSleep: challenge (a password)"));
    // No answer for row 3 has come, so it must stay shut whatever the other two said.
    QVERIFY(!enabled(3));

    const QByteArray before = f.file();
    // Row 1 became selectable with the answer above. The choice leaves the dialog through
    // shutdownActionChosen, sent once for the change and the save together.
    actions->setCurrentIndex(1);
    f.save();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].value<ShutdownAction>(), ShutdownAction::Hibernate);
    // The choice is not Kestrel.ini's: its line keeps its bytes.
    QCOMPARE(f.file(), before);
}

QTEST_MAIN(TestFrmSetup)
#include "test_frmsetup.moc"
