#include "closer/SaverAppRecord.h"
#include "support/FileBytes.h"

#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "记事本" (Notepad) and "报告" (report).
const QString kNotepad = QStringLiteral(u"\u8bb0\u4e8b\u672c");
const QString kReport = QStringLiteral(u"\u62a5\u544a");

// Other fields of TopLevelWindow keep their defaults, so the expected records depend on class and
// title alone.
TopLevelWindow window(const QString &className, const QString &title)
{
    TopLevelWindow w;
    w.className = className;
    w.title = title;
    return w;
}

} // namespace

// Values are read back as the application-closer list reads them: through the profile reader,
// with capacity 10 for ShowMsg and the counts and 100 for names and titles.
class TestSaverAppRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row. The folder outlives the rows, so the file has to go
    // here; otherwise names or titles left by the row before could satisfy a check.
    void init()
    {
        QVERIFY(m_dir.isValid());
        PrivateProfile::setWindowsFolder(m_dir.path());
        QFile::remove(file());
    }
    // Qt Test calls this after a failed check too, so the process-wide folder setting does not
    // outlast a row.
    void cleanup() { PrivateProfile::setWindowsFolder(QString()); }

    void writesRecordTheListReads_data()
    {
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("storedTitles");

        QTest::newRow("two windows of one application")
            << QStringList{QStringLiteral("editor"), QStringLiteral("editor")}
            << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
            << QStringList{QStringLiteral("editor"), QStringLiteral("editor-2")}
            << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        QTest::newRow("classes that differ only in case share a section otherwise")
            << QStringList{QStringLiteral("Editor"), QStringLiteral("editor"),
                           QStringLiteral("EDITOR")}
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("Editor"), QStringLiteral("editor-2"),
                           QStringLiteral("EDITOR-3")}
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        QTest::newRow("a class named like the main section")
            << QStringList{QStringLiteral("main")} << QStringList{QStringLiteral("Main window")}
            << QStringList{QStringLiteral("main-2")} << QStringList{QStringLiteral("Main window")};
        QTest::newRow("a generated name that is already taken")
            << QStringList{QStringLiteral("x"), QStringLiteral("x-2"), QStringLiteral("x")}
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("x"), QStringLiteral("x-2"), QStringLiteral("x-3")}
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        QTest::newRow("no class") << QStringList{QStringLiteral("")}
                                  << QStringList{QStringLiteral("Untitled")}
                                  << QStringList{QStringLiteral("Application")}
                                  << QStringList{QStringLiteral("Untitled")};
        QTest::newRow("characters that would break a header or a key")
            << QStringList{QStringLiteral("a]b=c\nd[e;f"), kNotepad}
            << QStringList{QStringLiteral("t1"), QStringLiteral("t2")}
            << QStringList{QStringLiteral("a_b_c_d_e_f"), QStringLiteral("___")}
            << QStringList{QStringLiteral("t1"), QStringLiteral("t2")};
        QTest::newRow("Chinese title") << QStringList{QStringLiteral("notepad")}
                                       << QStringList{kReport + QStringLiteral(" - ") + kNotepad}
                                       << QStringList{QStringLiteral("notepad")}
                                       << QStringList{kReport + QStringLiteral(" - ") + kNotepad};
        QTest::newRow("title with line breaks and a tab")
            << QStringList{QStringLiteral("mail")}
            << QStringList{QStringLiteral("Re: plans\r\nfor\tMonday")}
            << QStringList{QStringLiteral("mail")}
            << QStringList{QStringLiteral("Re: plans  for Monday")};
        QTest::newRow("title with a character the code page lacks")
            << QStringList{QStringLiteral("notes")}
            << QStringList{QStringLiteral(u"Notes \U0001F600 \u20ac5")}
            << QStringList{QStringLiteral("notes")}
            << QStringList{QStringLiteral(u"Notes ? \u20ac5")};
    }

    void writesRecordTheListReads()
    {
        QFETCH(QStringList, classes);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, storedTitles);

        QList<TopLevelWindow> closed;
        for (qsizetype i = 0; i < classes.size(); ++i)
            closed.append(window(classes[i], titles[i]));
        QVERIFY(SaverAppRecord::write(closed));

        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("ShowMsg"), 10), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("AppNumber"), 10),
                 QString::number(classes.size()));
        QStringList names, stored;
        for (qsizetype i = 0; i < classes.size(); ++i) {
            const QString name =
                value(QStringLiteral("Main"), QStringLiteral("App") + QString::number(i), 100);
            names.append(name);
            stored.append(value(name, QStringLiteral("Title"), 100));
            QCOMPARE(value(name, QStringLiteral("FileNumber"), 10), QStringLiteral("0"));
        }
        QCOMPARE(names, sections);
        QCOMPARE(stored, storedTitles);
    }

    // A new record is complete on its own: counts and titles left by an earlier one are
    // replaced, so the list shows neither its applications nor its files.
    void replacesEarlierRecord()
    {
        QVERIFY(writeFileBytes(file(),
                               "[Main]\r\nShowMsg=0\r\nAppNumber=3\r\nApp0=editor\r\nApp1=old\r\n"
                               "App2=older\r\n[editor]\r\nTitle=Old title\r\nFileNumber=2\r\n"
                               "File0=a.txt\r\nFile1=b.txt\r\n"));
        QVERIFY(
            SaverAppRecord::write({window(QStringLiteral("editor"), QStringLiteral("New title"))}));

        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("ShowMsg"), 10), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("AppNumber"), 10),
                 QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("App0"), 100),
                 QStringLiteral("editor"));
        QCOMPARE(value(QStringLiteral("editor"), QStringLiteral("Title"), 100),
                 QStringLiteral("New title"));
        QCOMPARE(value(QStringLiteral("editor"), QStringLiteral("FileNumber"), 10),
                 QStringLiteral("0"));
    }

    // Windows were asked but none closed: an earlier record must not be shown as this one.
    void nothingClosedHidesEarlierRecord()
    {
        QVERIFY(writeFileBytes(file(), "[Main]\r\nShowMsg=1\r\nAppNumber=1\r\nApp0=editor\r\n"));
        QVERIFY(SaverAppRecord::write({}));

        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("ShowMsg"), 10), QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("AppNumber"), 10),
                 QStringLiteral("0"));
    }

    void windowsLeftOpenAreRecordedApart_data()
    {
        QTest::addColumn<QStringList>("closed");    // classes; each title is "<class> window"
        QTest::addColumn<QStringList>("stillOpen"); // classes
        QTest::addColumn<QString>("showMsg");
        QTest::addColumn<QStringList>("openSections");
        QTest::newRow("one closed, two left open, one of the same application")
            << QStringList{QStringLiteral("editor")}
            << QStringList{QStringLiteral("mousepad"), QStringLiteral("editor")}
            << QStringLiteral("1")
            << QStringList{QStringLiteral("mousepad"), QStringLiteral("editor-2")};
        // Nothing closed, but whose work may be lost is worth showing.
        QTest::newRow("only left open")
            << QStringList() << QStringList{QStringLiteral("mousepad")} << QStringLiteral("1")
            << QStringList{QStringLiteral("mousepad")};
        // An earlier record's open windows are not shown as this one's.
        QTest::newRow("all closed") << QStringList{QStringLiteral("editor")} << QStringList()
                                    << QStringLiteral("1") << QStringList();
    }

    void windowsLeftOpenAreRecordedApart()
    {
        QFETCH(QStringList, closed);
        QFETCH(QStringList, stillOpen);
        QFETCH(QString, showMsg);
        QFETCH(QStringList, openSections);
        QVERIFY(writeFileBytes(file(), "[Main]\r\nShowMsg=0\r\nOpenNumber=3\r\nOpen0=old\r\n"));
        const auto windows = [](const QStringList &classes) {
            QList<TopLevelWindow> list;
            for (const QString &c : classes)
                list.append(window(c, c + QStringLiteral(" window")));
            return list;
        };
        QVERIFY(SaverAppRecord::write(windows(closed), windows(stillOpen)));

        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("ShowMsg"), 10), showMsg);
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("AppNumber"), 10),
                 QString::number(closed.size()));
        QCOMPARE(value(QStringLiteral("Main"), QStringLiteral("OpenNumber"), 10),
                 QString::number(stillOpen.size()));
        QStringList sections;
        for (qsizetype i = 0; i < stillOpen.size(); ++i) {
            const QString name =
                value(QStringLiteral("Main"), QStringLiteral("Open") + QString::number(i), 100);
            sections.append(name);
            QCOMPARE(value(name, QStringLiteral("Title"), 100),
                     stillOpen[i] + QStringLiteral(" window"));
        }
        QCOMPARE(sections, openSections);
    }

    void reportsFileThatCannotBeWritten()
    {
        // A folder where the file should be: not a profile file, left alone.
        QVERIFY(QDir(m_dir.path()).mkdir(SaverAppRecord::kFileName));
        QVERIFY(!SaverAppRecord::write({window(QStringLiteral("editor"), QStringLiteral("t"))}));
        QVERIFY(QDir(m_dir.path()).rmdir(SaverAppRecord::kFileName));
    }

private:
    QString file() const { return m_dir.filePath(SaverAppRecord::kFileName); }
    static QString value(const QString &section, const QString &key, int capacity)
    {
        // The bare name, as the list window names it.
        return PrivateProfile::read(section, key, QString(), capacity, SaverAppRecord::kFileName);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSaverAppRecord)
#include "test_saverapprecord.moc"
