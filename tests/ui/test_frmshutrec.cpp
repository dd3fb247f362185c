/*
 * Drives the frmShutRec window as a user would, with real activation, mouse clicks and key
 * presses, and checks what it shows and what it writes back to an INI record. A typical test puts
 * SaverApp.INI into a temporary folder, builds a ShutRecFixture, activates its window so that the
 * record is read, then compares the list boxes with the expected rows. Titles land in List1, the
 * matching application names in the hidden List3, and choosing a title fills List2 with that
 * application's files. LanguageOffset is shared state outside the fixture, so tests that need
 * Chinese set it before the window is built, and it goes back to 0 around each run.
 */
#include "support/FileBytes.h"
#include "support/FindControl.h"
#include "support/GlyphCheck.h"
#include "support/TempWindowsFolder.h"

#include "common/Module1.h"
#include "ui/frmShutRec.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

const QString kFile = QStringLiteral("SaverApp.INI");

// In the order the record lists them: row 0 of List1 is the EditPad window, row 1 the ledger. The
// tests select by these row numbers.
const QStringList kTitles = {QStringLiteral("Report.txt - EditPad"),
                             QStringLiteral("二月账目 - 记账本")};
const QStringList kEditPadFiles = {QStringLiteral("C:\\My Documents\\Report.txt"),
                                   QStringLiteral("C:\\My Documents\\Budget.txt"),
                                   QStringLiteral("C:\\My Documents\\Notes.txt")};
const QStringList kLedgerFiles = {QStringLiteral("C:\\WINDOWS\\Desktop\\待办事项.txt")};

// Reads the sample record anew on each call and returns the bytes by value, so a test can apply
// replace() to its copy without affecting the others.
QByteArray twoApplications()
{
    return readFileBytes(QStringLiteral(KESTREL_TEST_DATA "/saverapp-two-applications.ini"));
}

QStringList entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The closer list, shown and active, and another window to switch to.
struct ShutRecFixture
{
    // Builds the window without showing it, so a test can inspect it before the first activation.
    // It is allocated on the heap because the window may delete itself when closed, as exitCloses
    // checks.
    ShutRecFixture()
    {
        window = new frmShutRec;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(100, 100);
    }
    ~ShutRecFixture() { delete window; }

    // The leading :: picks the free helper; without it the name would find this member again. With
    // no template argument the result is a plain QWidget, enough for geometry checks and clicks.
    template <typename T = QWidget> T *control(const char *name) const
    {
        return ::control<T>(window, QLatin1String(name));
    }
    QListWidget *list(const char *name) const { return control<QListWidget>(name); }

    // Returns false if the window is not active before the wait times out. The result goes back to
    // the test to be checked there, since a failing QVERIFY in a helper would leave only the
    // helper.
    bool activate(QWidget *w)
    {
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }
    bool showAndActivate() { return activate(window); }
    // To another window and back to the list, as a user switching windows does.
    bool switchAwayAndBack() { return activate(&other) && activate(window); }

    // Clicks the centre of the row's rectangle. Both the rectangle and the mouse events are in the
    // viewport's coordinates, not the list's. The row must exist.
    void select(int row)
    {
        QListWidget *l = list("List1");
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          l->visualItemRect(l->item(row)).center());
    }

    // Becomes null when the window deletes itself, so the delete in the destructor then does
    // nothing instead of freeing it twice.
    QPointer<frmShutRec> window;
    QWidget other;
};

} // namespace

class TestFrmShutRec : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row as well as each plain test, so no row sees a record left by an
    // earlier one.
    void init()
    {
        m_folder = std::make_unique<TempWindowsFolder>();
        QVERIFY(m_folder->isValid());
        module1().LanguageOffset = 0;
    }
    // Runs after a failed test too, so a Chinese offset cannot leak into the next one. The test's
    // fixture is a local and is already gone when the folder is removed.
    void cleanup()
    {
        m_folder.reset();
        module1().LanguageOffset = 0;
    }

    void captionsFollowTheLanguage_data();
    void captionsFollowTheLanguage();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void activationListsARecordToShow_data();
    void activationListsARecordToShow();
    void selectingShowsTheSavedFiles();
    void windowsLeftOpenAreMarked_data();
    void windowsLeftOpenAreMarked();
    void noRowLooksChosenUntilOneIs_data();
    void noRowLooksChosenUntilOneIs();
    void switchingBackReadsAfreshAndKeepsTheFiles();
    void clearMarksTheRecordSeen();
    void exitCloses();
    void chineseCaptionsHaveGlyphs();

private:
    std::unique_ptr<TempWindowsFolder> m_folder;
};

void TestFrmShutRec::captionsFollowTheLanguage_data()
{
    // The offset selects the language: 0 gives the English captions, 1000 the Chinese ones.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("captions"); // window, Label2, Label1, Command1, Command2
    QTest::newRow("english") << 0
                             << QStringList{QStringLiteral("Close Information"),
                                            QStringLiteral("Close Application"),
                                            QStringLiteral("Related Saving FileNames"),
                                            QStringLiteral("&Clear"), QStringLiteral("&Exit")};
    QTest::newRow("chinese") << 1000
                             << QStringList{QStringLiteral("关闭系统纪录"),
                                            QStringLiteral("上次正常关闭的应用程序窗口："),
                                            QStringLiteral("应用程序保存的相关文件："),
                                            QStringLiteral("清除纪录(&C)"),
                                            QStringLiteral("关闭窗口(&E)")};
}

void TestFrmShutRec::captionsFollowTheLanguage()
{
    QFETCH(int, offset);
    QFETCH(QStringList, captions);
    module1().LanguageOffset = int16_t(offset);
    // The window is never shown in this test, so the captions must already be in place once it is
    // constructed.
    ShutRecFixture f;
    QCOMPARE(f.window->windowTitle(), captions[0]);
    QCOMPARE(f.control<QLabel>("Label2")->text(), captions[1]);
    QCOMPARE(f.control<QLabel>("Label1")->text(), captions[2]);
    QCOMPARE(f.control<QPushButton>("Command1")->text(), captions[3]);
    QCOMPARE(f.control<QPushButton>("Command2")->text(), captions[4]);
    // Each caption fits the label it was designed for.
    for (const char *name : {"Label1", "Label2"}) {
        QLabel *l = f.control<QLabel>(name);
        // Plain text is drawn as it stands, so the advance measured below is the width that the
        // label really needs.
        QCOMPARE(l->textFormat(), Qt::PlainText);
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), name);
    }
}

void TestFrmShutRec::controlsSitWhereTheTwipsSay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Label2") << "Label2" << QRect(8, 8, 185, 17) << true;
    QTest::newRow("List1") << "List1" << QRect(8, 24, 273, 100) << true;
    QTest::newRow("Label1") << "Label1" << QRect(8, 144, 177, 17) << true;
    QTest::newRow("List2") << "List2" << QRect(8, 160, 273, 136) << true;
    // The one hidden control. Its rectangle overlaps the right end of Label1 (x 168 to 184, y 144
    // to 155), so showing it would cover part of that label.
    QTest::newRow("List3") << "List3" << QRect(168, 128, 81, 28) << false;
    QTest::newRow("Command1") << "Command1" << QRect(32, 304, 89, 25) << true;
    QTest::newRow("Command2") << "Command2" << QRect(176, 304, 89, 25) << true;
}

void TestFrmShutRec::controlsSitWhereTheTwipsSay()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    QFETCH(bool, shown);
    ShutRecFixture f;
    // A child of a window that is not shown reports itself invisible, so without this the
    // visibility check would fail for the shown controls.
    f.window->show();
    QWidget *w = f.control(qPrintable(name));
    QCOMPARE(w->geometry(), pixels);
    QCOMPARE(w->isVisible(), shown);
    QCOMPARE(f.window->size(), QSize(288, 336));
    // Equal minimum and maximum sizes mean the user cannot resize the window, which keeps the
    // fixed positions valid.
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
}

void TestFrmShutRec::activationListsARecordToShow_data()
{
    QTest::addColumn<QByteArray>("showMsgLine"); // null: no file at all
    QTest::addColumn<bool>("listed");
    QTest::newRow("ShowMsg 1") << QByteArray("ShowMsg=1") << true;
    QTest::newRow("ShowMsg 0") << QByteArray("ShowMsg=0") << false;
    // Blanks around a value are trimmed; quoting is how a value keeps its leading blank.
    QTest::newRow("ShowMsg space and 1") << QByteArray("ShowMsg=\" 1\"") << false;
    // A default-constructed QByteArray is null, not merely empty, and the test uses isNull() to
    // tell this row from one with a file.
    QTest::newRow("no file") << QByteArray() << false;
}

void TestFrmShutRec::activationListsARecordToShow()
{
    QFETCH(QByteArray, showMsgLine);
    QFETCH(bool, listed);
    if (!showMsgLine.isNull())
        QVERIFY(m_folder->putFile(kFile, twoApplications().replace("ShowMsg=1", showMsgLine)));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());

    // List3 runs parallel to List1, one name for each title in the same order. List2 stays empty
    // even for a listed record, because nothing has been chosen yet.
    QCOMPARE(entries(f.list("List1")), listed ? kTitles : QStringList());
    const QStringList names = {QStringLiteral("EDITPAD"), QStringLiteral("记账本")};
    QCOMPARE(entries(f.list("List3")), listed ? names : QStringList());
    QCOMPARE(entries(f.list("List2")), QStringList());
}

void TestFrmShutRec::windowsLeftOpenAreMarked_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("closed"); // the [Main] keys of the closed windows
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("English, after the closed one")
        << 0 << QByteArray("AppNumber=1\r\nApp0=term\r\n")
        << QStringList{QStringLiteral("Terminal"),
                       QStringLiteral("*Untitled 1 - Mousepad (still open)")};
    QTest::newRow("Chinese, nothing closed")
        << 1000 << QByteArray("AppNumber=0\r\n")
        << QStringList{
               QStringLiteral(u"*Untitled 1 - Mousepad\uff08\u4ecd\u672a\u5173\u95ed\uff09")};
}

// The windows the closer asked and found still open at the end of its wait, as it records them:
// listed after those closed, marked, since their unsaved work may be lost.
void TestFrmShutRec::windowsLeftOpenAreMarked()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, closed);
    QFETCH(QStringList, titles);
    module1().LanguageOffset = int16_t(offset);
    // The [term] section is written for both rows, but with AppNumber=0 its title must not appear:
    // the numbered keys decide what is listed, not the sections present. Open0=mousepad leads to
    // the [mousepad] title, to which the window adds the still-open mark.
    QVERIFY(m_folder->putFile(kFile, "[Main]\r\nShowMsg=1\r\n" + closed +
                                         "OpenNumber=1\r\nOpen0=mousepad\r\n"
                                         "[term]\r\nTitle=Terminal\r\nFileNumber=0\r\n"
                                         "[mousepad]\r\nTitle=*Untitled 1 - Mousepad\r\n"
                                         "FileNumber=0\r\n"));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());

    QCOMPARE(entries(f.list("List1")), titles);
    QListWidget *list = f.list("List1");
    // The open window comes last, so its row is count() - 1. It must differ in colour as well as
    // in text.
    QVERIFY(list->item(list->count() - 1)->foreground().color() != list->palette().text().color());
    // FileNumber=0 in the chosen section, so choosing the row must add no entry.
    f.select(list->count() - 1);
    QCOMPARE(entries(f.list("List2")), QStringList());
}

void TestFrmShutRec::selectingShowsTheSavedFiles()
{
    QVERIFY(m_folder->putFile(kFile, twoApplications()));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    // Taking the focus moves the current row but chooses nothing.
    f.list("List1")->setFocus();
    QCOMPARE(entries(f.list("List2")), QStringList());
    // From no row, the arrow key chooses the first.
    QTest::keyClick(f.list("List1"), Qt::Key_Down);
    QCOMPARE(entries(f.list("List2")), kEditPadFiles);

    // Row 0 is already current from the arrow key. Clicking it again must leave the three files as
    // they are, not list them twice.
    f.select(0);
    QCOMPARE(entries(f.list("List2")), kEditPadFiles);
    f.select(1);
    QCOMPARE(entries(f.list("List2")), kLedgerFiles);
    // Moving from row 1 back to row 0 by key must replace the ledger's file, not append to it.
    QTest::keyClick(f.list("List1"), Qt::Key_Up);
    QCOMPARE(entries(f.list("List2")), kEditPadFiles);
}

void TestFrmShutRec::noRowLooksChosenUntilOneIs_data()
{
    QTest::addColumn<bool>("selectFirst"); // before switching away and back
    QTest::newRow("opened") << false;
    QTest::newRow("switched back after a choice") << true;
}

void TestFrmShutRec::noRowLooksChosenUntilOneIs()
{
    QFETCH(bool, selectFirst);
    QVERIFY(m_folder->putFile(kFile, twoApplications()));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    if (selectFirst) {
        f.select(0);
        QVERIFY(f.switchAwayAndBack());
    }
    QListWidget *list1 = f.list("List1");
    // Focus may arrive only after some event processing, so this polls. The checks below count
    // only once the list has focus, since gaining it can make a row current.
    QTRY_VERIFY(list1->hasFocus());
    QCOMPARE(list1->count(), 2);
    // Neither selected nor current: a current row is drawn highlighted too.
    QVERIFY(list1->selectedItems().isEmpty());
    QCOMPARE(list1->currentRow(), -1);
    // After switching back, the files of the earlier choice remain although no row is chosen any
    // more.
    QCOMPARE(entries(f.list("List2")), selectFirst ? kEditPadFiles : QStringList());
}

void TestFrmShutRec::switchingBackReadsAfreshAndKeepsTheFiles()
{
    QVERIFY(m_folder->putFile(kFile, twoApplications()));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    f.select(0);

    // The closer rewrote the record meanwhile: one more application.
    QVERIFY(m_folder->putFile(kFile, twoApplications()
                                             .replace("AppNumber=2", "AppNumber=3")
                                             .replace("App1=", "App2=PAINT\r\nApp1=") +
                                         "[PAINT]\r\nTitle=Sketch - Paint\r\n"));
    QVERIFY(f.switchAwayAndBack());

    // App2 was inserted ahead of App1 in the file, yet its title is expected third: rows follow
    // the number in the key, not the order of lines.
    QCOMPARE(entries(f.list("List1")), kTitles + QStringList{QStringLiteral("Sketch - Paint")});
    QVERIFY(f.list("List1")->selectedItems().isEmpty());
    QCOMPARE(entries(f.list("List2")), kEditPadFiles);
}

void TestFrmShutRec::clearMarksTheRecordSeen()
{
    const QByteArray before = twoApplications();
    QVERIFY(m_folder->putFile(kFile, before));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    // Fills List2, so that finding it empty after the click proves it was cleared.
    f.select(0);

    QTest::mouseClick(f.control("Command1"), Qt::LeftButton);

    for (const char *name : {"List1", "List2", "List3"})
        QVERIFY2(f.list(name)->count() == 0, name);
    // The expected file differs from the original only in the ShowMsg value. Comparing bytes shows
    // that the application and file entries survive clearing.
    QByteArray seen = before;
    seen.replace("ShowMsg=1", "ShowMsg=0");
    QCOMPARE(readFileBytes(m_folder->filePath(kFile)), seen);

    // Activation reads the record again, and ShowMsg=0 must now keep the lists empty and leave the
    // file unchanged.
    QVERIFY(f.switchAwayAndBack());
    QCOMPARE(f.list("List1")->count(), 0);
    QCOMPARE(readFileBytes(m_folder->filePath(kFile)), seen);
}

void TestFrmShutRec::exitCloses()
{
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    QTest::mouseClick(f.control("Command2"), Qt::LeftButton);
    QVERIFY(!f.window->isVisible());
    // Deferred deletion normally waits for the event loop, which is not running here, so the
    // pending event is delivered by hand. Without it the pointer below would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.window.isNull());
}

void TestFrmShutRec::chineseCaptionsHaveGlyphs()
{
    module1().LanguageOffset = 1000;
    QVERIFY(m_folder->putFile(kFile, twoApplications()));
    ShutRecFixture f;
    QVERIFY(f.showAndActivate());
    QStringList texts = {f.window->windowTitle()};
    // Collects the text of labels and buttons at any depth. The ampersand is dropped from button
    // texts because it marks the shortcut key and is not drawn.
    for (QWidget *w : f.window->findChildren<QWidget *>()) {
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        if (auto *b = qobject_cast<QPushButton *>(w))
            texts << b->text().remove(u'&');
    }
    // Titles and file names come from the record rather than the captions, but the lists must be
    // able to draw them too.
    texts << kTitles << kLedgerFiles;
    for (const QString &text : texts)
        QVERIFY2(
            firstMissingGlyph(text, f.window->font()).isEmpty(),
            qPrintable(text + QStringLiteral(": ") + firstMissingGlyph(text, f.window->font())));
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestFrmShutRec)
#include "test_frmshutrec.moc"
