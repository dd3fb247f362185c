/*
 * Checks the exact bytes that WriteLog appends to System.log and WriteDateRecord to DateRec.rec,
 * and what happens when the file cannot take a record. Before each test row init() makes a new
 * program folder and installs a new RecordWrites, which reports failures and recoveries. A test
 * then sets up a FakeClock, which must exist before the write because the record's time is taken
 * from it, calls the writers, and reads the files back raw. The failure tests also follow the
 * failingChanged signal and the error text through the trouble and the recovery after it.
 */
#include "support/FakeClock.h"

#include "common/ProgramFolder.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"
#include "records/RecordWrites.h"
#include "support/FileSizeLimit.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

class TestRecordFiles : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new TempProgramFolder);
        QVERIFY(m_dir->isValid());
        m_writes = std::make_unique<RecordWrites>();
        // A raw pointer is installed while m_writes keeps ownership, so the object has to outlive
        // the writes made through it.
        setRecordWrites(m_writes.get());
    }
    // Withdraws the pointer before the next init() replaces m_writes and destroys the object
    // behind it. Qt Test runs this after a failed row too.
    void cleanup() { setRecordWrites(nullptr); }

    void logRecordBytes_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The hour is written without a leading zero, minutes and seconds with two digits:
        // 9:05:07, not 09:05:07.
        QTest::newRow("morning start")
            << at(2002, 1, 24, 9, 5, 7) << QStringLiteral("Program start")
            << QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n");
        QTest::newRow("midnight") << at(2002, 1, 25, 0, 0, 0) << QStringLiteral("AC fail")
                                  << QByteArray("\"\n2002-01-25 0:00:00 AC fail\"\r\n");
        QTest::newRow("second before midnight")
            << at(2002, 12, 31, 23, 59, 59) << QStringLiteral("Program end")
            << QByteArray("\"\n2002-12-31 23:59:59 Program end\"\r\n");
        // Quotes and line ends inside the text are written as they are.
        QTest::newRow("nothing escaped") << at(2002, 1, 24, 9, 5, 7) << QStringLiteral("a\"b\r\nc")
                                         << QByteArray("\"\n2002-01-24 9:05:07 a\"b\r\nc\"\r\n");
        // Five characters become ten bytes, two each; in UTF-8 each of them would take three.
        QTest::newRow("chinese in gbk")
            << at(2002, 1, 24, 9, 5, 7) << QStringLiteral("本程式启动")
            << QByteArray("\"\n2002-01-24 9:05:07 \xB1\xBE\xB3\xCC\xCA\xBD\xC6\xF4\xB6\xAF\"\r\n");
    }

    void logRecordBytes()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        FakeClock clock(when);
        WriteLog(text);
        QCOMPARE(readFileBytes(programFile(QStringLiteral("System.log"))), bytes);
    }

    void logAppendsOneRecordPerCall()
    {
        FakeClock clock(at(2002, 1, 24, 9, 5, 7));
        WriteLog(QStringLiteral("Program start"));
        // 9:05:07 plus 60 seconds gives the 9:06:07 expected below, so the clock must be read
        // again at each call.
        clock.advanceSeconds(60);
        WriteLog(QStringLiteral("Program end"));
        QCOMPARE(readFileBytes(programFile(QStringLiteral("System.log"))),
                 QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n"
                            "\"\n2002-01-24 9:06:07 Program end\"\r\n"));
    }

    void dateRecordBytes_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("bytes");
        // A date record keeps just the hour, here with two digits: 0:30 becomes 00 and the minutes
        // are dropped. The code follows as a single digit.
        QTest::newRow("half past midnight")
            << at(2002, 1, 24, 0, 30, 0) << 1 << QByteArray("\"\n2002-01-24 00 1\"\r\n");
        QTest::newRow("last minute of the day")
            << at(2002, 1, 24, 23, 59, 0) << 2 << QByteArray("\"\n2002-01-24 23 2\"\r\n");
        QTest::newRow("scheduled shutdown")
            << at(2002, 11, 5, 9, 0, 0) << 0 << QByteArray("\"\n2002-11-05 09 0\"\r\n");
        // The code has one digit of room, so 10 and -1 are refused whole; the expected bytes are
        // empty, not a record with a shortened code.
        QTest::newRow("two-digit code refused") << at(2002, 1, 24, 9, 0, 0) << 10 << QByteArray();
        QTest::newRow("negative code refused") << at(2002, 1, 24, 9, 0, 0) << -1 << QByteArray();
    }

    void dateRecordBytes()
    {
        QFETCH(QDateTime, when);
        QFETCH(int, code);
        QFETCH(QByteArray, bytes);
        FakeClock clock(when);
        WriteDateRecord(int16_t(code));
        QCOMPARE(readFileBytes(programFile(QStringLiteral("DateRec.rec"))), bytes);
    }

    void dateRecordsAppendInOrder()
    {
        FakeClock clock(at(2002, 1, 24, 14, 10, 0));
        WriteDateRecord(MainsFailure);
        // 1200 seconds move 14:10 to 14:30, still hour 14. The two records are therefore byte for
        // byte the same, and both must be kept.
        clock.advanceSeconds(1200);
        WriteDateRecord(MainsFailure);
        const QByteArray file = readFileBytes(programFile(QStringLiteral("DateRec.rec")));
        QCOMPARE(file, QByteArray("\"\n2002-01-24 14 1\"\r\n\"\n2002-01-24 14 1\"\r\n"));
    }

    // A log that cannot be written must not stop the caller, nor leave anything behind.
    void unwritableFilesAreSkipped_data()
    {
        QTest::addColumn<QString>("obstacle");
        // The null text takes the isEmpty() branch of the test, which moves the program folder to
        // a path that does not exist.
        QTest::newRow("program folder missing") << QString();
        QTest::newRow("folders named like the files") << QStringLiteral("dirs");
        // Without a reader a plain open for writing would wait for one for good.
        QTest::newRow("FIFOs named like the files") << QStringLiteral("fifos");
        QTest::newRow("FIFOs with a reader") << QStringLiteral("fifos with reader");
    }

    void unwritableFilesAreSkipped()
    {
        QFETCH(QString, obstacle);
        const QStringList names{QStringLiteral("System.log"), QStringLiteral("DateRec.rec")};
        std::vector<int> readers;
        if (obstacle.isEmpty()) {
            setProgramFolder(m_dir->filePath(QStringLiteral("gone")));
        } else if (obstacle == u"dirs") {
            for (const QString &name : names)
                QVERIFY(QDir().mkdir(programFile(name)));
        } else {
            for (const QString &name : names) {
                const QByteArray path = QFile::encodeName(programFile(name));
                QCOMPARE(::mkfifo(path.constData(), 0600), 0);
                // With O_NONBLOCK a read-only open returns at once although nobody is writing yet;
                // a blocking open would hang the test here.
                if (obstacle == u"fifos with reader")
                    readers.push_back(::open(path.constData(), O_RDONLY | O_NONBLOCK));
            }
        }
        FakeClock clock(at(2002, 1, 24, 9, 5, 7));
        WriteLog(QStringLiteral("Program start"));
        WriteDateRecord(MainsFailure);
        // isFile() is false for a missing path, a folder and a FIFO alike, so one check serves
        // every obstacle: no regular file may have taken the obstacle's place.
        for (const QString &name : names)
            QVERIFY(!QFileInfo(programFile(name)).isFile());
        // The writers must not create the missing program folder to get their record out.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("gone"))));
        for (int fd : readers) {
            char byte = 0;
            QVERIFY(fd >= 0);
            // Zero means end of file: the FIFO is empty and no writer has it open. A byte left
            // behind would give 1, and a writer still holding it open would give -1.
            QCOMPARE(::read(fd, &byte, 1), ssize_t(0)); // nothing was written into it
            ::close(fd);
        }
    }

    // A failed append is noticed once, however many records it loses, and so is the first good
    // one after it; the file keeps whole records only.
    void failedAppendsAreToldOnce_data()
    {
        QTest::addColumn<bool>("dateRecords"); // DateRec.rec, else System.log
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("why"); // in the error, after the file's path
        // Each obstacle is tried on both files, which makes eight rows.
        for (const bool dateRecords : {false, true}) {
            const char *file = dateRecords ? "DateRec.rec" : "System.log";
            QTest::addRow("%s: a folder in its place", file) << dateRecords << "folder"
                                                             << "a folder, not a file";
            QTest::addRow("%s: a FIFO in its place", file) << dateRecords << "fifo"
                                                           << "a FIFO, not a file";
            QTest::addRow("%s: full", file) << dateRecords << "full"
                                            << "File too large";
            // The disk takes the record's first bytes, then no more.
            QTest::addRow("%s: a record that fits in part", file) << dateRecords << "short"
                                                                  << "only 5 of the record's";
        }
    }

    void failedAppendsAreToldOnce()
    {
        QFETCH(bool, dateRecords);
        QFETCH(QString, obstacle);
        QFETCH(QString, why);
        const RecordWrites::File file =
            dateRecords ? RecordWrites::File::DateRecords : RecordWrites::File::EventLog;
        const QString path = programFile(RecordWrites::fileName(file));
        const QString logPath = programFile(QStringLiteral("System.log"));
        FakeClock clock(at(2002, 1, 24, 9, 5, 7));
        // The clock is not moved in this test, so repeated calls produce identical records.
        const auto writeOne = [dateRecords] {
            if (dateRecords)
                WriteDateRecord(MainsFailure);
            else
                WriteLog(QStringLiteral("AC fail"));
        };
        // Whole records before the trouble, which must stay as they are; enough of them that the
        // log, under the same size limit, has room for DateRec.rec's trouble.
        QByteArray before;
        // A date record here is 20 bytes, so DateRec.rec starts with 2000. The size limit then set
        // for it also holds for System.log, which is still empty at that point and so can take the
        // line about the failure.
        for (int i = 0; i < 100; ++i)
            before += dateRecords ? dateRecord(clock.now(), MainsFailure)
                                  : eventLogRecord(clock.now(), QStringLiteral("Program start"));
        // The spy has to be in place before the first failing write, or the change to failing
        // would be missed.
        QSignalSpy changes(m_writes.get(), &RecordWrites::failingChanged);
        {
            // Filled for the "full" and "short" rows alone. It is destroyed at the end of this
            // block, which gives the recovery writes below room again.
            std::optional<FileSizeLimit> limit;
            if (obstacle == u"folder") {
                QVERIFY(QDir().mkdir(path));
            } else if (obstacle == u"fifo") {
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } else {
                QVERIFY(writeFileBytes(path, before));
                // With 5 bytes of room the quote, the line feed and "200" of the date fit, and the
                // rest of the record does not.
                const qint64 room = obstacle == u"short" ? 5 : 0;
                limit.emplace(rlim_t(before.size() + room));
                QVERIFY(limit->isActive());
            }
            // Two lost records must give one signal, since the state changes with the first of
            // them.
            writeOne();
            writeOne();
            QCOMPARE(changes.size(), 1);
            QCOMPARE(changes[0][0].value<RecordWrites::File>(), file);
            QCOMPARE(changes[0][1].toBool(), true);
            QVERIFY2(m_writes->error(file).startsWith(path + QStringLiteral(": ") + why),
                     qPrintable(m_writes->error(file)));
            // In the "short" row this also proves that the 5 bytes which did fit were taken back;
            // otherwise the next good record would follow a torn one.
            if (limit)
                QCOMPARE(readFileBytes(path), before);
            else
                QVERIFY(!QFileInfo(path).isFile());
        }
        // The obstacle has to go before the writes can succeed. rmdir() refuses a folder that is
        // not empty, so this also shows that nothing was put inside it.
        if (obstacle == u"folder")
            QVERIFY(QDir().rmdir(path));
        else if (obstacle == u"fifo")
            QVERIFY(QFile::remove(path));

        // Again two writes and one signal: the first good record ends the failing state, the
        // second changes nothing.
        writeOne();
        writeOne();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[1][1].toBool(), false);
        QVERIFY(!m_writes->failing(file));
        const QByteArray record = dateRecords
                                      ? dateRecord(clock.now(), MainsFailure)
                                      : eventLogRecord(clock.now(), QStringLiteral("AC fail"));
        // The folder and FIFO rows begin without a file, so just the two new records are expected
        // there. The two lost ones are not written later in any row.
        const bool hadRecords = obstacle == u"full" || obstacle == u"short";
        QCOMPARE(readFileBytes(path), (hadRecords ? before : QByteArray()) + record + record);
        if (dateRecords) {
            // The calendar cannot tell what it misses; the log says it, once each way.
            const QByteArray log = readFileBytes(logPath);
            // The closing parenthesis is left out because the error may go on after the reason.
            const QString failed =
                QStringLiteral("DateRec.rec cannot be written (%1: %2").arg(path, why);
            QCOMPARE(log.count(failed.toUtf8()), 1);
            // Counting the bare words as well rules out a second failure line that gives another
            // reason.
            QCOMPARE(log.count("DateRec.rec cannot be written"), 1);
            QCOMPARE(log.count("DateRec.rec can be written again"), 1);
        }
    }

private:
    std::unique_ptr<TempProgramFolder> m_dir;
    // Declared after m_dir and so destroyed before it, while the folder still exists.
    std::unique_ptr<RecordWrites> m_writes;
};

QTEST_GUILESS_MAIN(TestRecordFiles)
#include "test_recordfiles.moc"
