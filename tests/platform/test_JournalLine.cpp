// Standard error as the journal's stream or not: the priority prefix only where systemd parses
// it, and one entry per line of a text.
#include "platform/JournalLine.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error goes to a file of the test's while one of these lives.
class CapturedStandardError
{
public:
    explicit CapturedStandardError(const QString &path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~CapturedStandardError()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    CapturedStandardError(const CapturedStandardError &) = delete;
    CapturedStandardError &operator=(const CapturedStandardError &) = delete;

private:
    int m_saved = -1;
};

} // namespace

class JournalLineTest : public QObject
{
    Q_OBJECT
private slots:
    void prefixesOnlyTheJournalsOwnStream_data();
    void prefixesOnlyTheJournalsOwnStream();
};

void JournalLineTest::prefixesOnlyTheJournalsOwnStream_data()
{
    QTest::addColumn<QString>("stream"); // %D:%I the captured file's device and inode
    QTest::addColumn<QByteArray>("expected");

    const QByteArray plain = "kestrel-monitor: UPS line not open\n"
                             "kestrel-monitor: tried again\n";
    QTest::newRow("the journal's stream") << "%D:%I"
                                          << QByteArray("<4>UPS line not open\n"
                                                        "<4>tried again\n");
    QTest::newRow("no journal") << "" << plain;
    // A child whose standard error was sent elsewhere still inherits the variable.
    QTest::newRow("another inode") << "%D:1" << plain;
    QTest::newRow("another device") << "4294967295:%I" << plain;
    QTest::newRow("not two numbers") << "%D" << plain;
    QTest::newRow("not numbers") << "x:%I" << plain;
}

void JournalLineTest::prefixesOnlyTheJournalsOwnStream()
{
    QFETCH(QString, stream);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stderr"));
    {
        CapturedStandardError captured(path);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        qputenv("JOURNAL_STREAM", stream.replace(QStringLiteral("%D"), QString::number(st.st_dev))
                                      .replace(QStringLiteral("%I"), QString::number(st.st_ino))
                                      .toLatin1());
        writeJournalLine(Priority::Warning, QStringLiteral("UPS line not open\ntried again"));
        qunsetenv("JOURNAL_STREAM");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

QTEST_GUILESS_MAIN(JournalLineTest)
#include "test_JournalLine.moc"
