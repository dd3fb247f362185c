/*
 * Opens frmDateRc, which shows one day of the records in DateRec.rec as coloured markers with
 * counts, and checks it under a fixed clock in a temporary program folder. init() makes both anew
 * for every row; a test then puts a record file in place, if it needs one, before it builds the
 * window, because the records are read once at opening. There are 72 cells, numbered 24 * kind +
 * hour, with the kinds scheduled shutdown, mains failure and low battery in that order. The
 * helpers boil a window down to strings such as 38:3, so a whole day can be compared at once.
 */
#include "support/FakeClock.h"

#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "records/DateRecord.h"
#include "support/TempProgramFolder.h"
#include "support/WindowClosing.h"
#include "ui/Twips.h"
#include "ui/frmDateRc.h"

#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

namespace {

// "cell:count" for every marker the window shows, in cell order.
QStringList shownMarks(QWidget *window)
{
    // Needs a window that has been shown, as isVisible() is false otherwise. A cell with neither
    // marker nor count is left out. One with just one of them, or with a hidden one, is listed as
    // broken, which matches no expected list.
    QStringList out;
    for (int cell = 0; cell < 72; ++cell) {
        auto *marker = window->findChild<QFrame *>(QStringLiteral("shpDate(%1)").arg(cell));
        auto *count = window->findChild<QLabel *>(QStringLiteral("lblCount(%1)").arg(cell));
        if (!marker && !count)
            continue;
        if (!marker || !count || !marker->isVisible() || !count->isVisible()) {
            out << QStringLiteral("%1:broken").arg(cell);
            continue;
        }
        out << QStringLiteral("%1:%2").arg(cell).arg(count->text());
    }
    return out;
}

// Looks for a label first and then for a button. A control that isn't there gives a text with its
// name in it, so the comparison fails with a readable message and not with a null pointer.
QString text(QWidget *window, const char *name)
{
    if (auto *l = window->findChild<QLabel *>(QLatin1String(name)))
        return l->text();
    if (auto *b = window->findChild<QPushButton *>(QLatin1String(name)))
        return b->text();
    return QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

void click(QWidget *window, const char *button)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

// What the fixture holds for 2002-01-24. Cell 38 is 24 + 14: mains failures at 14 hours, three of
// them. Cells 5, 29 and 53 are the three kinds stacked in the same hour, 5.
const QStringList kBusyDay = {QStringLiteral("0:1"),  QStringLiteral("5:1"),
                              QStringLiteral("29:1"), QStringLiteral("38:3"),
                              QStringLiteral("53:1"), QStringLiteral("71:1")};

} // namespace

class TestFrmDateRc : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so no row sees a record file that another has written.
    void init()
    {
        m_dir.reset(new TempProgramFolder);
        QVERIFY(m_dir->isValid());
        module1().LanguageOffset = 0;
        // Today, as far as the window knows, is the fixture's busy day, so it opens on that one
        // without any stepping.
        m_clock.reset(new FakeClock(QDateTime(QDate(2002, 1, 24), QTime(16, 30, 0))));
    }

    // Makes sure that the old clock is gone before init() creates the next; reset() with a new
    // object would build the new one first.
    void cleanup() { m_clock.reset(); }

    // Must run before the window is built. QFile::copy() refuses to overwrite, so it relies on the
    // fresh folder from init().
    void installFixture()
    {
        QVERIFY(QFile::copy(QStringLiteral(KESTREL_TEST_DATA "/daterec-busy-day.rec"),
                            programFile(QStringLiteral("DateRec.rec"))));
    }

    void opensOnToday_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("english")
            << 0 << QStringList{QStringLiteral("Even Day"),  QStringLiteral("= Schedule Down"),
                                QStringLiteral("= AC Fail"), QStringLiteral("= UPS Batt. Low"),
                                QStringLiteral("Date:"),     QStringLiteral("Prev"),
                                QStringLiteral("Next"),      QStringLiteral("Cancel")};
        QTest::newRow("chinese")
            << 1000 << QStringList{QStringLiteral("日历史记录分析"), QStringLiteral("= 定时关机"),
                                   QStringLiteral("= 市电中断"),     QStringLiteral("= UPS低电位"),
                                   QStringLiteral("日期:"),          QStringLiteral("上一天"),
                                   QStringLiteral("下一天"),         QStringLiteral("取消")};
    }

    void opensOnToday()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, captions);
        installFixture();
        module1().LanguageOffset = int16_t(offset);

        QPointer<frmDateRc> window = new frmDateRc;
        window->show();
        // The window title comes first, then the controls in the order of the list below; the
        // captions in the rows have to keep to that order.
        QStringList shown{window->windowTitle()};
        for (const char *name :
             {"Label1", "Label2", "Label3", "Label5", "cmdPrev", "cmdNext", "cmdCancel"})
            shown << text(window, name);
        QCOMPARE(shown, captions);
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-24"));
        QCOMPARE(shownMarks(window), kBusyDay);
        delete window;
    }

    // In twips, a marker's left is 255 + 600 * (hour % 12) and its top 1100 + 355 * kind, plus
    // 1900 for hours from 12 on. Cell 38 is kind 1 at hour 14: 255 + 1200 = 1455 and 1100 + 355 +
    // 1900 = 3355. The count sits 300 to the right of the marker and 30 higher.
    void placesMarkersAndCounts_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QRect>("marker");
        QTest::addColumn<QRect>("count");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("schedule down at 00")
            << 0 << twRect(255, 1100, 210, 180) << twRect(555, 1070, 120, 240) << QColor(0, 0, 255);
        QTest::newRow("three mains failures at 14")
            << 38 << twRect(1455, 3355, 210, 180) << twRect(1755, 3325, 120, 240)
            << QColor(255, 255, 0);
        QTest::newRow("low battery at 23") << 71 << twRect(6855, 3710, 210, 180)
                                           << twRect(7155, 3680, 120, 240) << QColor(255, 0, 0);
        QTest::newRow("low battery stacked at 05")
            << 53 << twRect(3255, 1810, 210, 180) << twRect(3555, 1780, 120, 240)
            << QColor(255, 0, 0);
    }

    void placesMarkersAndCounts()
    {
        QFETCH(int, cell);
        QFETCH(QRect, marker);
        QFETCH(QRect, count);
        QFETCH(QColor, colour);
        installFixture();
        QPointer<frmDateRc> window = new frmDateRc;
        auto *shp = window->findChild<QFrame *>(QStringLiteral("shpDate(%1)").arg(cell));
        auto *lbl = window->findChild<QLabel *>(QStringLiteral("lblCount(%1)").arg(cell));
        QVERIFY(shp && lbl);
        QCOMPARE(shp->geometry(), marker);
        QCOMPARE(shp->palette().color(QPalette::Window), colour);
        // Without this Qt would not paint the palette's Window colour, and the marker would be
        // invisible although its colour is right.
        QVERIFY(shp->autoFillBackground());
        QCOMPARE(lbl->geometry(), count);
        delete window;
    }

    // Counts of every width, in both languages: whole while the hour cell holds them (in a
    // smaller font if need be), else "99+" with the number in the tooltip; never cut, never
    // over the marker or out of the cell. Cell 0 is at the grid's left, 71 at its right.
    void countsShowWhole_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        for (const auto &[language, offset] :
             {std::pair{"english", 0}, std::pair{"chinese", 1000}}) {
            // The zero leaves an empty file, for which no label may exist. The others go through
            // every length from one digit to five, in both languages.
            for (int count : {0, 1, 9, 10, 15, 99, 100, 999, 1000, 1800, 9999, 12345, 99999})
                QTest::addRow("%s, %d", language, count) << offset << count;
        }
    }

    void countsShowWhole()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        module1().LanguageOffset = int16_t(offset);
        QFile file(programFile(QStringLiteral("DateRec.rec")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QDate day(2002, 1, 24);
        // The earliest hour with the first kind gives cell 0. The latest hour with the last kind
        // gives cell 48 + 23 = 71.
        const QByteArray first = dateRecord(QDateTime(day, QTime(0, 10)), ScheduledShutdown);
        const QByteArray last = dateRecord(QDateTime(day, QTime(23, 50)), LowBattery);
        // A pair of records takes 40 bytes, so a count of 1800 makes 72000. Comparing the result
        // catches a short write as well as a changed record length.
        QCOMPARE(file.write((first + last).repeated(count)), qint64(40) * count);
        // Closing flushes the file; the window built next has to find all of it.
        file.close();

        QPointer<frmDateRc> window = new frmDateRc;
        window->show();
        for (int cell : {0, 71}) {
            auto *label = window->findChild<QLabel *>(QStringLiteral("lblCount(%1)").arg(cell));
            if (count == 0) {
                QVERIFY(!label);
                continue;
            }
            QVERIFY(label && label->isVisible());
            // An hour has 3600 s, that is 900 spans of two polls, with two records each: 1800. Up
            // to there the number itself must be shown; above it the short form will do as well.
            const QString number = QString::number(count);
            // The most an hour can hold: a low battery and a UPS fault, each armed again by a
            // normal reply, are two records every two polls of 2 s.
            if (count <= 1800)
                QCOMPARE(label->text(), number);
            else
                QVERIFY2(label->text() == number || label->text() == u"99+",
                         qPrintable(label->text()));
            // The tooltip appears just when the label can't show the number itself; otherwise it
            // has to be empty.
            QCOMPARE(label->toolTip(), label->text() == number ? QString() : number);
            // Measured in the label's own font, which may have been made smaller to fit.
            QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
                         label->contentsRect().width(),
                     qPrintable(label->text()));
            // Lower limit for the shrinking: a number that would need a still smaller font has to
            // give way to the short form.
            QVERIFY(label->font().pointSizeF() >= 6);
            auto *marker = window->findChild<QFrame *>(QStringLiteral("shpDate(%1)").arg(cell));
            // The remainder turns a cell back into its hour, so cell 71 lies in the frame of hour
            // 23.
            auto *hour = window->findChild<QFrame *>(QStringLiteral("Shape2(%1)").arg(cell % 24));
            QVERIFY(marker && hour);
            QVERIFY(!label->geometry().intersects(marker->geometry()));
            // One pixel less on each side keeps the count off the frame's border line.
            QVERIFY2(hour->geometry().adjusted(1, 1, -1, -1).contains(label->geometry()),
                     qPrintable(QStringLiteral("%1 in %2")
                                    .arg(QDebug::toString(label->geometry()),
                                         QDebug::toString(hour->geometry()))));
        }
        delete window;
    }

    void hourCellsAndLabels()
    {
        QPointer<frmDateRc> window = new frmDateRc;
        auto *cell14 = window->findChild<QFrame *>(QStringLiteral("Shape2(14)"));
        QVERIFY(cell14);
        // Hour 14 is the third cell of the lower row: hours 12 to 23 lie 1890 twips below hours 0
        // to 11.
        QCOMPARE(cell14->geometry(), twRect(1380, 2715, 600, 1605));
        QCOMPARE(window->findChild<QFrame *>(QStringLiteral("Shape2(0)"))->geometry(),
                 twRect(165, 825, 600, 1605));
        auto *label12 = window->findChild<QLabel *>(QStringLiteral("Label4(12)"));
        QVERIFY(label12);
        QCOMPARE(label12->text(), QStringLiteral("12"));
        QCOMPARE(label12->geometry(), twRect(360, 4020, 240, 240));
        // Hours below ten are written with two digits.
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("Label4(3)"))->text(),
                 QStringLiteral("03"));
        delete window;
    }

    // Stepping redraws from the records read at opening: a record written since does not appear.
    void stepsFromDayToDay()
    {
        installFixture();
        QPointer<frmDateRc> window = new frmDateRc;
        window->show();
        QFile file(programFile(QStringLiteral("DateRec.rec")));
        QVERIFY(file.open(QIODevice::Append));
        // A complete record for the next day, 20 bytes long like the others. If the file were read
        // again on stepping, the 25th would show one mark more than the one expected below.
        file.write("\"\n2002-01-25 09 0\"\r\n");
        file.close();

        click(window, "cmdNext");
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-25"));
        QCOMPARE(shownMarks(window), QStringList{QStringLiteral("38:1")});
        click(window, "cmdPrev");
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-24"));
        QCOMPARE(shownMarks(window), kBusyDay);
        // Steps to the 23rd and then to the 22nd, which has no records. The markers of the day
        // before must be taken away, not just drawn over.
        click(window, "cmdPrev");
        QCOMPARE(shownMarks(window), QStringList{QStringLiteral("71:1")});
        click(window, "cmdPrev");
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-22"));
        QCOMPARE(shownMarks(window), QStringList());
        delete window;
    }

    void opensWithoutRecordFile_data()
    {
        QTest::addColumn<QString>("atTheName");
        QTest::newRow("nothing") << "nothing";
        // Without a writer a plain open for reading would wait for one for good.
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
    }

    void opensWithoutRecordFile()
    {
        QFETCH(QString, atTheName);
        const QString path = programFile(QStringLiteral("DateRec.rec"));
        // Puts something that is no regular file at the record file's name. In each case the
        // window must open promptly, show no marks and still step from day to day.
        if (atTheName == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (atTheName == u"folder")
            QVERIFY(QDir().mkdir(path));
        QPointer<frmDateRc> window = new frmDateRc;
        window->show();
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-24"));
        QCOMPARE(shownMarks(window), QStringList());
        click(window, "cmdNext");
        QCOMPARE(text(window, "lblDate"), QStringLiteral("2002-01-25"));
        delete window;
    }

    // Texts from the string table and the record file never turn into markup.
    void labelsShowPlainText()
    {
        QPointer<frmDateRc> window = new frmDateRc;
        const QList<QLabel *> labels = window->findChildren<QLabel *>();
        // Without this the loop would pass on a window in which no label was found.
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels)
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        delete window;
    }

    void closes_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape key") << true;
        QTest::newRow("cancel button") << false;
    }

    void closes()
    {
        QFETCH(bool, byEscape);
        // The window is handed to the helper, and nothing here deletes it: it must go away by
        // itself after closing, whichever way it was closed.
        QVERIFY(closesAndGoes(new frmDateRc, byEscape));
    }

private:
    // Stays in place after a test until init() replaces it. Declared before the clock, so the last
    // folder outlives the clock when the test object is destroyed.
    std::unique_ptr<TempProgramFolder> m_dir;
    std::unique_ptr<FakeClock> m_clock;
};

QTEST_MAIN(TestFrmDateRc)
#include "test_frmdaterc.moc"
