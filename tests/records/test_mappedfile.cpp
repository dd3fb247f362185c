#include "records/MappedFile.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const qsizetype kPage = qsizetype(::sysconf(_SC_PAGESIZE));

// Bytes that differ from page to page and are never zero, so zeros show what was lost.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i / 7 + i / kPage) % 26);
    return bytes;
}

// Reads every byte, as a scan of the file would.
QByteArray touchAll(const MappedFile &file)
{
    const QByteArrayView view = file.bytes();
    return QByteArray(view.data(), view.size());
}

} // namespace

class TestMappedFile : public QObject
{
    Q_OBJECT

private slots:
    // Someone else cuts the file short while it is mapped: what is left reads as it was, the
    // rest as zeros, and the process lives on.
    void fileCutShortReadsAsZeros_data()
    {
        QTest::addColumn<qsizetype>("cutTo");
        QTest::newRow("to nothing") << qsizetype(0);
        QTest::newRow("inside the first page") << qsizetype(100);
        QTest::newRow("at a page boundary") << 2 * kPage;
        QTest::newRow("inside a later page") << 3 * kPage + 10;
    }

    void fileCutShortReadsAsZeros()
    {
        QFETCH(qsizetype, cutTo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        const QByteArray original = pattern(5 * kPage + 123);
        QVERIFY(writeFileBytes(path, original));

        MappedFile file;
        QCOMPARE(file.open(path), RegularFile::Status::Ok);
        QCOMPARE(touchAll(file), original);
        QCOMPARE(file.lost(), original.size());

        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(cutTo)), 0);
        const QByteArray after = touchAll(file);
        QCOMPARE(after.size(), original.size());
        QCOMPARE(after.first(cutTo), original.first(cutTo));
        QCOMPARE(after.sliced(cutTo), QByteArray(original.size() - cutTo, '\0'));
        // The page that holds the new end is still the file's; the pages after it are not.
        QCOMPARE(file.lost(), (cutTo + kPage - 1) / kPage * kPage);
    }

    void fileThatGrowsKeepsItsSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        const QByteArray original = pattern(kPage + 1);
        QVERIFY(writeFileBytes(path, original));
        MappedFile file;
        QCOMPARE(file.open(path), RegularFile::Status::Ok);
        QFile more(path);
        QVERIFY(more.open(QIODevice::Append));
        more.write(pattern(3 * kPage));
        more.close();
        QCOMPARE(touchAll(file), original);
        QCOMPARE(file.lost(), original.size());
    }

    // More files open at once than mappings are guarded: the others are read, and cutting
    // the file short harms none of them.
    void manyOpenAtOnceAllSurviveACut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        const QByteArray original = pattern(4 * kPage);
        QVERIFY(writeFileBytes(path, original));
        std::vector<std::unique_ptr<MappedFile>> files;
        for (int i = 0; i < 40; ++i) {
            files.push_back(std::make_unique<MappedFile>());
            QCOMPARE(files.back()->open(path), RegularFile::Status::Ok);
        }
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), 0), 0);
        for (const auto &file : files) {
            const QByteArray bytes = touchAll(*file);
            QVERIFY(bytes == original || bytes == QByteArray(original.size(), '\0'));
        }
    }

    // Files whose size says nothing ahead are read, not mapped.
    void unsizedFilesAreRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("empty file") << QString() << QByteArray();
        QTest::newRow("a /proc file") << QStringLiteral("/proc/self/status") << QByteArray("Name:");
    }

    void unsizedFilesAreRead()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, starts);
        QTemporaryDir dir;
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("System.log"));
            QVERIFY(writeFileBytes(path, {}));
        }
        MappedFile file;
        QCOMPARE(file.open(path), RegularFile::Status::Ok);
        QVERIFY(file.bytes().startsWith(starts));
        QCOMPARE(file.lost(), file.bytes().size());
    }

    // A SIGBUS that is not about our mappings still ends the process as it would have.
    void otherBusErrorsStillEndTheProcess_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::newRow("a fault in another mapping") << true;
        QTest::newRow("a signal sent") << false;
    }

    void otherBusErrorsStillEndTheProcess()
    {
        QFETCH(bool, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("System.log"));
        QVERIFY(writeFileBytes(path, pattern(2 * kPage)));
        MappedFile guarded; // installs the handler
        QCOMPARE(guarded.open(path), RegularFile::Status::Ok);
        const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other")));
        QVERIFY(writeFileBytes(QString::fromLocal8Bit(other), pattern(2 * kPage)));

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only system calls from here: the child of a threaded process. No core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (fault) {
                const int fd = ::open(other.constData(), O_RDWR);
                auto *map = static_cast<volatile char *>(
                    ::mmap(nullptr, size_t(2 * kPage), PROT_READ, MAP_SHARED, fd, 0));
                if (fd < 0 || map == MAP_FAILED || ::ftruncate(fd, 0) != 0)
                    ::_exit(2);
                (void)map[kPage];
            } else {
                ::raise(SIGBUS);
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) != 2, "the child could not set up");
        QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) != 0, "the child lived on");
        // A sanitizer's handler, if it came first, reports and exits instead.
        if (WIFSIGNALED(status))
            QCOMPARE(WTERMSIG(status), SIGBUS);
    }
};

// Without the test library's crash handler, which would take SIGBUS first and dump stacks: the
// signal's disposition before ours is then the default one, as in the program.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestMappedFile test;
    return QTest::qExec(&test, app.arguments() << QStringLiteral("-nocrashhandler"));
}
#include "test_mappedfile.moc"
