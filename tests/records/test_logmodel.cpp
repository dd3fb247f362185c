/*
 * Writes log files into a temporary folder, loads them into LogListModel and compares the rows it
 * gives with the lines the bytes hold. The tests cover splitting and decoding, paths that cannot
 * be read as a log, the display bound, clearing, and files that change after a load. Each test has
 * its own folder and its own watched model, so no state passes between them. A load has to come
 * before the rows are read; the last test then changes the file without loading again.
 */
#include "platform/AnsiCodec.h"
#include "records/LogListModel.h"
#include "support/FileBytes.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt's model tester watches every model here: after each change it checks the indexes, parents,
// row counts and data the model gives a view, and fails the test on a broken answer.
struct TestedModel
{
    LogListModel model;
    // Declared after the model because it takes the model's address: members are built in order
    // and destroyed in reverse, so the tester never outlives what it watches.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class TestLogModel : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix the rule for line ends: a CR ends a line and takes one LF right after it along,
    // while any other LF is part of the line's text.
    void splitsLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("cr lf records")
            << QByteArray(
                   "\"\n2002-01-24 9:05:07 Program start\"\r\n\"\n2002-01-24 9:06:00 AC fail\"\r\n")
            << QStringList{QStringLiteral("\"\n2002-01-24 9:05:07 Program start\""),
                           QStringLiteral("\"\n2002-01-24 9:06:00 AC fail\"")};
        QTest::newRow("lone lf stays in the line")
            << QByteArray("a\nb\r\nc\r\n")
            << QStringList{QStringLiteral("a\nb"), QStringLiteral("c")};
        QTest::newRow("lone cr ends a line")
            << QByteArray("a\rb\r\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("no final line end")
            << QByteArray("a\r\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // Read as CR LF, CR, CR LF, then "a": three line ends with nothing before them give three
        // empty rows, and the unended rest gives the fourth.
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\r\na")
                                          << QStringList{QStringLiteral(""), QStringLiteral(""),
                                                         QStringLiteral(""), QStringLiteral("a")};
        // Only one LF goes with the CR, so the second one opens the next line.
        QTest::newRow("lf after lf after cr stays")
            << QByteArray("a\r\n\nb\r\n")
            << QStringList{QStringLiteral("a"), QStringLiteral("\nb")};
        // The line ends are found sixteen bytes at a time: ends at and across those
        // boundaries, and more lines than the stride of the index kept for them.
        QTest::newRow("carriage return last of sixteen")
            << QByteArray(15, 'a') + "\r\nb\r\n"
            << QStringList{QString(15, u'a'), QStringLiteral("b")};
        // The letters fill bytes 0 to 15, which puts the CR at byte 16. In the row before, the CR
        // is byte 15 and its LF is already in the next sixteen.
        QTest::newRow("carriage return first of sixteen")
            << QByteArray(16, 'a') + "\r\nb" << QStringList{QString(16, u'a'), QStringLiteral("b")};
        {
            QByteArray file;
            QStringList rows;
            for (int i = 0; i < 150; ++i) {
                const QByteArray line =
                    QByteArray(i % 41, char('a' + i % 26)) + (i % 9 ? "" : "\n.");
                file += line + (i % 4 == 3 ? "\r" : "\r\n");
                rows << QString::fromLatin1(line);
            }
            QTest::newRow("150 lines of 0 to 40 bytes") << file << rows;
        }
        // Ten bytes make five characters. The second byte of a GBK pair is 0x40 or above, so a CR
        // is never half of a character.
        QTest::newRow("gbk decoded")
            << QByteArray("\"\n2002-01-24 9:05:07 \xB1\xBE\xB3\xCC\xCA\xBD\xC6\xF4\xB6\xAF\"\r\n")
            << QStringList{QStringLiteral("\"\n2002-01-24 9:05:07 本程式启动\"")};
    }

    void splitsLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        QVERIFY(writeFileBytes(path, file));

        TestedModel tested;
        LogListModel &model = tested.model;
        model.load(path);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.data(model.index(row)).toString();
        // Comparing whole lists also catches a missing or surplus row.
        QCOMPARE(shown, rows);
    }

    void unreadableLogGivesNoRows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
        // Without a writer a plain open for reading would wait for one for good.
        QTest::newRow("a FIFO") << "fifo";
    }

    void unreadableLogGivesNoRows()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        // "missing" matches neither branch, so nothing exists at the path when the model loads it.
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        TestedModel tested;
        LogListModel &model = tested.model;
        model.load(path);
        QCOMPARE(model.rowCount(), 0);
        // With no rows, row 0 is out of range, and the answer has to be an invalid QVariant, not
        // an empty string.
        QVERIFY(!model.data(model.index(0)).isValid());
    }

    // Past the display limit a row shows its start and an ellipsis; the line itself stays whole.
    void boundsDisplayOfLongLines_data()
    {
        // Taken from the model, so the rows follow when the limit changes.
        const qsizetype limit = LogListModel::DisplayLimit;
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const QString atLimit(limit, u'a');
        QTest::newRow("at the limit") << atLimit << atLimit;
        // The line has limit + 1 characters and so has the shown text: the ellipsis comes on top
        // of the limit and is not counted in it.
        QTest::newRow("one over") << atLimit + u'b' << atLimit + u'\u2026';
        // Two bytes each: the prefix must hold characters, not bytes, up to the limit.
        const QString chinese = QString(limit + 1, u'\u7535');
        QTest::newRow("double-byte at the limit") << chinese.left(limit) << chinese.left(limit);
        QTest::newRow("double-byte one over") << chinese << chinese.left(limit) + u'\u2026';
        // 100000 single bytes and 100000 double-byte characters make 300000 bytes. The expected
        // text is all x, which holds only while the limit is at most 100000.
        QTest::newRow("mixed, 300 KB") << QString(100000, u'x') + QString(100000, u'\u6e90')
                                       << QString(limit, u'x') + u'\u2026';
    }

    void boundsDisplayOfLongLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        // The long line stands between two short ones, so a bound that disturbed the splitting
        // would show in the row count or in the row after it.
        QVERIFY(writeFileBytes(path, "first\r\n" + toAnsi(line) + "\r\nlast\r\n"));

        TestedModel tested;
        LogListModel &model = tested.model;
        model.load(path);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1)).toString(), shown);
        QCOMPARE(model.data(model.index(1), LogListModel::LineRole).toString(), line);
        QCOMPARE(model.data(model.index(2)).toString(), QStringLiteral("last"));
    }

    void clearEmptiesAndResets()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        QVERIFY(writeFileBytes(path, "a\r\nb\r\n"));

        TestedModel tested;
        LogListModel &model = tested.model;
        model.load(path);
        // The spy starts after load(), so it counts only the resets that clear() causes.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.count(), 1);
        QVERIFY(QFile::exists(path)); // deleting the file is the window's decision
    }

    // The window loads the log again whenever it opens: the file may have grown, shrunk or gone.
    void reloadsAsTheFileChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        // One model lives through all the loads, so each must replace the rows of the one before,
        // and the tester sees every change.
        TestedModel tested;
        LogListModel &model = tested.model;
        QVERIFY(writeFileBytes(path, "a\r\nb\r\n"));
        model.load(path);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(writeFileBytes(path, "a\r\nb\r\nc\r\nd\r\n"));
        model.load(path);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(3)).toString(), QStringLiteral("d"));
        QVERIFY(writeFileBytes(path, "z\r\n"));
        model.load(path);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("z"));
        // Row 1 existed after the earlier loads; an index for it now would mean that old rows were
        // left behind.
        QVERIFY(!model.index(1).isValid());
        QVERIFY(QFile::remove(path));
        // Loading a path that is gone must empty the model, not keep the last rows.
        model.load(path);
        QCOMPARE(model.rowCount(), 0);
    }

    // Someone else cuts the log short while the window shows it: the rows stay, the lines
    // the file kept read as before, and the lines it lost show no more than it kept of them.
    void logCutShortWhileShown()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        QByteArray file;
        QStringList lines;
        // The text is plain ASCII, one byte to a character, so string lengths serve as file
        // offsets below.
        for (int i = 0; i < 3000; ++i) {
            const QByteArray line = "\"\n2002-01-24 9:05:07 event " + QByteArray::number(i) + '"';
            file += line + "\r\n";
            lines << QString::fromLatin1(line);
        }
        QVERIFY(writeFileBytes(path, file));

        TestedModel tested;
        LogListModel &model = tested.model;
        model.load(path);
        QCOMPARE(model.rowCount(), lines.size());
        const qsizetype cutTo = file.size() / 3;
        // Shortens the same file in place, and no load() follows: the rows are read from a model
        // that loaded the longer file.
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(cutTo)), 0);
        qsizetype start = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString shown = model.data(model.index(row)).toString();
            const qsizetype end = start + lines[row].size();
            if (end <= cutTo) {
                QCOMPARE(shown, lines[row]);
            } else {
                QVERIFY2(lines[row].startsWith(shown) &&
                             shown.size() <= std::max<qsizetype>(cutTo - start, 0),
                         qPrintable(QString::number(row)));
            }
            // Steps over the CR LF that ends each line in the file but is not in the lines list.
            start = end + 2;
        }
    }
};

QTEST_GUILESS_MAIN(TestLogModel)
#include "test_logmodel.moc"
