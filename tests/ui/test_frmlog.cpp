/*
 * Drives the log viewer against a real System.log in a temporary program folder. Each test first
 * puts a log there, by copying a fixture, by writing bytes or through WriteLog under a fake clock,
 * and only then builds the window, which reads the file as it opens. The rows are checked in two
 * forms: the model's raw text, and the text the row's delegate makes of it for display. Message
 * boxes are replaced by a fake that hands out prepared answers and keeps what was asked. The
 * folder and the language are renewed before each test, so nothing carries over.
 */
#include "support/FakeClock.h"
#include "support/FakeMessageBoxes.h"

#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "records/EventLog.h"
#include "records/LogListModel.h"
#include "support/TempProgramFolder.h"
#include "support/WindowClosing.h"
#include "ui/LogLineDelegate.h"
#include "ui/Twips.h"
#include "ui/frmLog.h"

#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The fixture log's records as the model returns them: an opening quote, a line feed, the time,
// the text and a closing quote. The hour has no leading zero.
const QStringList kFixtureRows = {
    QStringLiteral("\"\n2002-01-24 9:05:07 Program start\""),
    QStringLiteral("\"\n2002-01-24 9:06:10 AC fail\""),
    QStringLiteral("\"\n2002-01-25 0:00:00 本程式启动\""),
};

// Reads the model's display text, where the line feed after the opening quote is still present;
// the delegate replaces it only for drawing. An empty result means either no rows or no List1 in
// the window.
QStringList rows(QWidget *window)
{
    auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
    QStringList out;
    if (!list)
        return out;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        out << list->model()->index(row, 0).data().toString();
    return out;
}

} // namespace

class TestFrmLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row. The new folder starts without a log, and a failed check here
    // keeps the test itself from running.
    void init()
    {
        m_dir.reset(new TempProgramFolder);
        QVERIFY(m_dir->isValid());
        module1().LanguageOffset = 0;
    }

    // QFile::copy does not overwrite, so this needs a folder without a log. A failing QVERIFY
    // returns from this function only, not from the test that called it. As a private slot without
    // arguments it is also run as a test by itself.
    void installFixture()
    {
        QVERIFY(QFile::copy(QStringLiteral(KESTREL_TEST_DATA "/log-two-languages.txt"),
                            programFile(QStringLiteral("System.log"))));
    }

    void opensOnTheLog_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("english") << 0
                                 << QStringList{QStringLiteral("Log File"),
                                                QStringLiteral("&Clear"), QStringLiteral("&Exit")};
        QTest::newRow("chinese") << 1000
                                 << QStringList{QStringLiteral("事件记录"),
                                                QStringLiteral("清空(&C)"),
                                                QStringLiteral("离开(&E)")};
    }

    void opensOnTheLog()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, captions);
        installFixture();
        module1().LanguageOffset = int16_t(offset);

        // A QPointer turns null if the window deletes itself, and deleting null does nothing, so
        // the delete at the end is right in both cases.
        QPointer<frmLog> window = new frmLog;
        window->show();
        QCOMPARE(rows(window), kFixtureRows);
        QCOMPARE(window->windowTitle(), captions[0]);
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("cmdClear"))->text(), captions[1]);
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->text(),
                 captions[2]);
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        // With uniform sizes the view measures one row and takes it for the rest, which matters
        // for long logs.
        QVERIFY(list->uniformItemSizes());
        QCOMPARE(list->geometry(), QRect(2, 2, 351, 276));
        delete window;
    }

    // Each record is one row: the line feed after its opening quote shows as a space.
    void showsEachRecordOnOneRow()
    {
        installFixture();
        QPointer<frmLog> window = new frmLog;
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QModelIndex first = list->model()->index(0, 0);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegateForIndex(first));
        QVERIFY(delegate);
        // The delegate can be asked directly for its text, so the window need not be shown.
        QCOMPARE(delegate->displayText(first.data(), QLocale::c()),
                 QStringLiteral("\" 2002-01-24 9:05:07 Program start\""));
        delete window;
    }

    // A line of hundreds of kilobytes (a log without line ends) must not be laid out whole.
    void showsOverlongRowBounded()
    {
        const QByteArray huge(400 * 1024, 'z');
        QFile log(programFile(QStringLiteral("System.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The second record has neither a closing quote nor a line end, so the model has to take
        // the end of the file as the end of the row.
        log.write("\"\n2002-01-24 9:05:07 Program start\"\r\n\"\n" + huge);
        log.close();

        QPointer<frmLog> window = new frmLog;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QModelIndex big = list->model()->index(1, 0);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegateForIndex(big));
        QVERIFY(delegate);
        const QString shown = delegate->displayText(big.data(), QLocale::c());
        // The shown text is cut at the limit and gets one more character, the ellipsis U+2026.
        QCOMPARE(shown.size(), LogListModel::DisplayLimit + 1);
        QVERIFY(shown.startsWith(QStringLiteral("\" zzz")));
        QVERIFY(shown.endsWith(u'\u2026'));
        // The full line stays available through its own role: 409600 letters plus the quote and
        // the line feed.
        QCOMPARE(big.data(LogListModel::LineRole).toString(), QString::fromLatin1("\"\n" + huge));
        // Drawing the row lays out the shown text only.
        list->scrollTo(big);
        // grab() paints the window into a pixmap, so the long row is really drawn here.
        QVERIFY(!window->grab().isNull());
        delete window;
    }

    // Log texts carry what the UPS and the user wrote: markup shows as typed.
    void showsMarkupLiterally()
    {
        // WriteLog takes no time of its own, so the clock has to be in place before it for the
        // stamp to be known.
        FakeClock clock(QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7)));
        WriteLog(QStringLiteral("<b>KS</b> <img src=\"/etc/passwd\">"));
        QPointer<frmLog> window = new frmLog;
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QModelIndex first = list->model()->index(0, 0);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegateForIndex(first));
        QVERIFY(delegate);
        QCOMPARE(delegate->displayText(first.data(), QLocale::c()),
                 QStringLiteral("\" 2002-01-24 9:05:07 <b>KS</b> <img src=\"/etc/passwd\">\""));
        delete window;
    }

    // A FIFO or a folder where the log should be: the window opens on an empty list at once.
    void opensOnNonRegularLog_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO without a writer") << true;
        QTest::newRow("folder") << false;
    }

    void opensOnNonRegularLog()
    {
        QFETCH(bool, fifo);
        const QString path = programFile(QStringLiteral("System.log"));
        // Opening a FIFO for reading waits until someone opens it for writing. Nobody does here,
        // so a window that simply opened the file would hang.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));
        // Stands in for the real boxes, so an unexpected question is recorded instead of stopping
        // the test.
        FakeMessageBoxes boxes;
        QPointer<frmLog> window = new frmLog;
        window->show();
        QCOMPARE(rows(window), QStringList());
        // Nothing to clear: no question, and what is at the name stays.
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdClear")),
                          Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(QFileInfo::exists(path));
        delete window;
    }

    void showsWrittenRecordsUnchanged()
    {
        // Midnight and the day's last second are the ends of the time format: the hour is written
        // "0" in one and "23" in the other.
        FakeClock clock(QDateTime(QDate(2002, 1, 24), QTime(0, 0, 0)));
        WriteLog(QStringLiteral("市电失效"));
        clock.set(QDateTime(QDate(2002, 1, 24), QTime(23, 59, 59)));
        WriteLog(QStringLiteral("Program end"));
        QPointer<frmLog> window = new frmLog;
        QCOMPARE(rows(window),
                 (QStringList{QStringLiteral("\"\n2002-01-24 0:00:00 市电失效\""),
                              QStringLiteral("\"\n2002-01-24 23:59:59 Program end\"")}));
        delete window;
    }

    // The newest record is the one looked for, however many rows are laid out before it.
    void opensAtTheNewestRecord_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("a screenful and more") << 40;
        QTest::newRow("more rows than one layout batch") << 50'000;
    }

    void opensAtTheNewestRecord()
    {
        QFETCH(int, records);
        QByteArray log;
        const QDateTime start(QDate(2002, 1, 24), QTime(8, 0));
        // Built in memory and written at once. The records are a second apart, so 50,000 of them
        // run from 8:00:00 to 21:53:19 on the same day.
        for (int i = 0; i < records; ++i)
            log += eventLogRecord(start.addSecs(i), QStringLiteral("Record %1").arg(i));
        QFile file(programFile(QStringLiteral("System.log")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
        file.close();

        QPointer<frmLog> window = new frmLog;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QRect shown = list->viewport()->rect();
        const QModelIndex newest = list->model()->index(records - 1, 0);
        // Retried while the event loop runs, because a long list is laid out in batches and its
        // last row has no final place until they are done.
        QTRY_VERIFY(shown.contains(list->visualRect(newest)));
        // Shows that the list really scrolled: if all rows fitted, the check above would pass
        // without it.
        QVERIFY(!shown.intersects(list->visualRect(list->model()->index(0, 0))));
        // Once laid out, the list still stands at the end.
        QTest::qWait(0);
        QVERIFY(shown.contains(list->visualRect(newest)));
        delete window;
    }

    // The design size is the opening size; a wider window gives the list its width, and the
    // buttons keep their place below it.
    void resizesFromItsDesignSize()
    {
        FakeClock clock(QDateTime(QDate(2027, 1, 4), QTime(18, 37, 9)));
        const QString record =
            QStringLiteral("Application still open at shutdown: *Untitled 1 - Mousepad");
        WriteLog(record);
        QPointer<frmLog> window = new frmLog;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The design size is given in twips and turned into pixels by tw().
        const QSize design(tw(5355), tw(5220));
        QCOMPARE(window->size(), design);
        QCOMPARE(window->minimumSize(), design);
        QVERIFY(window->maximumWidth() > 2 * design.width());
        QVERIFY(window->maximumHeight() > 2 * design.height());

        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QModelIndex first = list->model()->index(0, 0);
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegateForIndex(first));
        QVERIFY(delegate);
        const QString text = delegate->displayText(first.data(), QLocale::c());
        const int textWidth = list->fontMetrics().horizontalAdvance(text);
        // Makes sure the record is too wide at first; otherwise the check after the resize would
        // prove nothing.
        QVERIFY(textWidth > list->viewport()->width()); // cut at the design size

        window->resize(design.width() * 2, design.height() + 100);
        QCoreApplication::processEvents();
        // The list takes the whole gain: doubling the width adds design.width() to its 351, and
        // the extra 100 in height goes to its 276.
        QCOMPARE(list->geometry(), QRect(2, 2, 351 + design.width(), 276 + 100));
        QVERIFY(textWidth < list->viewport()->width());
        for (const char *name : {"cmdClear", "cmdCancel"}) {
            auto *button = window->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(button->geometry().top() > list->geometry().bottom());
            // The gap below the buttons must be that of the design, where they end at 4440 + 480 =
            // 4920 of 5220 twips. QRect::bottom() is one less than top plus height, but it is used
            // on both sides, so the difference cancels out.
            QCOMPARE(window->height() - button->geometry().bottom(),
                     design.height() - twRect(0, 4440, 0, 480).bottom());
            QVERIFY(window->rect().contains(button->geometry()));
        }
        delete window;
    }

    // A record's tooltip holds it whole, in lines of a readable width, its markup as written.
    void aRecordsTooltipHoldsItWhole_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("cut at the design width")
            << QStringLiteral("UPS line COM1 closed: the device went away (hang-up)");
        // 36 characters five times make 180, ending in a space, which must survive the wrapping
        // too.
        QTest::newRow("longer than a tooltip line")
            << QStringLiteral("Application still open at shutdown: ").repeated(5);
        // There is no space to break at, so the word has to be split inside.
        QTest::newRow("a word longer than a line") << QStringLiteral("x").repeated(200);
        QTest::newRow("markup") << QStringLiteral("<b>KS</b> &amp; <img src=\"/etc/passwd\">");
    }

    void aRecordsTooltipHoldsItWhole()
    {
        QFETCH(QString, message);
        FakeClock clock(QDateTime(QDate(2027, 1, 4), QTime(18, 37, 9)));
        // Puts the record under test in row 1, so the tooltip must follow the pointer's row and
        // not simply show the first.
        WriteLog(QStringLiteral("Program start"));
        WriteLog(message);
        QPointer<frmLog> window = new frmLog;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *list = window->findChild<QListView *>(QStringLiteral("List1"));
        const QRect row = list->visualRect(list->model()->index(1, 0));
        const QPoint at(row.left() + 20, row.center().y());
        QVERIFY(list->viewport()->rect().contains(at));
        // The help event is made by hand and sent to the viewport, where the view expects it, so
        // no mouse has to rest on the row.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);

        // The tooltip is rich text. Turning it back into plain text makes its breaks into line
        // feeds and undoes the escaping; markup that had not been escaped would be lost here and
        // fail the comparison.
        const QStringList lines =
            QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().split(u'\n');
        // Joined without a separator, the lines must give the record exactly, so wrapping may
        // neither drop nor add a character, not even a space at a break.
        QCOMPARE(lines.join(QString()), QStringLiteral("\" 2027-01-04 18:37:09 %1\"").arg(message));
        for (const QString &line : lines)
            QVERIFY2(line.size() <= LogLineDelegate::ToolTipColumns, qPrintable(line));
        // The tooltip's text belongs to the application and not to the window, so it is cleared
        // for the next row.
        QToolTip::hideText();
        delete window;
    }

    void clear_data()
    {
        QTest::addColumn<bool>("withLog");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("empty list asks nothing")
            << false << int(MessageBoxes::Answer::Yes) << 0 << false;
        QTest::newRow("no keeps file and list")
            << true << int(MessageBoxes::Answer::No) << 1 << false;
        QTest::newRow("yes deletes both") << true << int(MessageBoxes::Answer::Yes) << 1 << true;
    }

    // Runs Clear through its three outcomes and compares the question, the file and the list with
    // what each should leave.
    void clear()
    {
        QFETCH(bool, withLog);
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(bool, deleted);
        if (withLog)
            installFixture();
        // The bytes before the click, to show that answering No leaves the file as it was.
        const QByteArray before = readFileBytes(programFile(QStringLiteral("System.log")));
        FakeMessageBoxes boxes;
        // The answer has to be prepared before the click, since the question is asked while the
        // click is being handled.
        boxes.answers << MessageBoxes::Answer(answer);

        QPointer<frmLog> window = new frmLog;
        window->show();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdClear")),
                          Qt::LeftButton);

        QCOMPARE(boxes.shown.size(), questions);
        if (questions) {
            QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Question);
            QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
            QCOMPARE(boxes.shown[0].text, LoadText(TextId::SureToClearLog));
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Kestrel Monitor"));
            // Enter in the box keeps the log.
            QCOMPARE(boxes.shown[0].defaultAnswer, MessageBoxes::Answer::No);
        }
        // The file may exist only if there was one and it was not deleted; in the row without a
        // log, the click must not create one.
        QCOMPARE(QFile::exists(programFile(QStringLiteral("System.log"))), withLog && !deleted);
        QCOMPARE(readFileBytes(programFile(QStringLiteral("System.log"))),
                 deleted ? QByteArray() : before);
        QCOMPARE(rows(window), withLog && !deleted ? kFixtureRows : QStringList());
        delete window;

        // Deleting must not stop later logging: WriteLog creates the file again, and a second
        // window reads just the new record.
        if (deleted) {
            // The next record starts a new file, and the viewer shows only that one.
            FakeClock clock(QDateTime(QDate(2002, 1, 26), QTime(8, 0, 0)));
            WriteLog(QStringLiteral("Program start"));
            QPointer<frmLog> reopened = new frmLog;
            QCOMPARE(rows(reopened),
                     QStringList{QStringLiteral("\"\n2002-01-26 8:00:00 Program start\"")});
            delete reopened;
        }
    }

    // Enter, wherever the focus stands, leaves the log as it is: Clear is never the default.
    void enterLeavesTheLog_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("on the list") << "List1";
        QTest::newRow("on Clear") << "cmdClear";
        QTest::newRow("on Exit") << "cmdCancel";
    }

    void enterLeavesTheLog()
    {
        QFETCH(QString, focus);
        installFixture();
        const QByteArray before = readFileBytes(programFile(QStringLiteral("System.log")));
        FakeMessageBoxes boxes;
        // Yes is prepared on purpose: if Enter did reach Clear, the log would be deleted and the
        // checks below would fail.
        boxes.answers << MessageBoxes::Answer::Yes;

        QPointer<frmLog> window = new frmLog;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget *focused = window->findChild<QWidget *>(focus);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);

        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(readFileBytes(programFile(QStringLiteral("System.log"))), before);
        // Enter closes the window, which may then have deleted itself; in that case the pointer is
        // null and must not be followed.
        QVERIFY(!window || !window->isVisible());
        delete window;
    }

    void closes_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape key") << true;
        QTest::newRow("exit button") << false;
    }

    void closes()
    {
        QFETCH(bool, byEscape);
        // The new window is handed over to closesAndGoes, and nothing here deletes it afterwards.
        QVERIFY(closesAndGoes(new frmLog, byEscape));
    }

private:
    // Replaced by init() for each row; the last folder stays until the test object is destroyed.
    std::unique_ptr<TempProgramFolder> m_dir;
};

// The window tests need a QApplication, which this main() creates before the test object.
QTEST_MAIN(TestFrmLog)
#include "test_frmlog.moc"
