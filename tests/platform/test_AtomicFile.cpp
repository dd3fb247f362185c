/*
 * Checks that replacing a file's contents is all or nothing. After a success the file holds
 * exactly the new bytes, after a failure the old ones, and either way the folder lists no extra
 * entry. Each test works in its own temporary folder, calls replaceFileAtomically, then reads the
 * bytes back and lists the folder through entries(). The data functions name a starting state or
 * an obstacle, and the test bodies turn that name into a real condition of the file system.
 */
#include "platform/AtomicFile.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything in the folder, hidden names included, so a leftover temporary file shows.
QStringList entries(const QString &folder)
{
    // Sorting by name gives a fixed order, so the result can be compared with a literal list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void replaces_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>" for no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray("<none>") << QByteArray("[A]\r\nk=1\r\n");
        QTest::newRow("longer than before") << QByteArray("x") << QByteArray(100000, 'y');
        QTest::newRow("shorter than before") << QByteArray(100000, 'y') << QByteArray("x");
        QTest::newRow("emptied") << QByteArray("x") << QByteArray();
        // The length is given because the bytes begin with a NUL: taken as a plain C string they
        // would end there and leave an empty array.
        QTest::newRow("binary bytes kept") << QByteArray("x") << QByteArray("\0\r\n\xff\x1a", 5);
    }
    void replaces()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kestrel.ini"));
        if (before != "<none>")
            QVERIFY(writeFileBytes(path, before));

        QString error;
        QVERIFY2(replaceFileAtomically(path, after, &error), qPrintable(error));
        QCOMPARE(readFileBytes(path, kUnreadableFile), after);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Kestrel.ini")});
    }

    void keepsPermissionsAndLinks()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.ini"));
        const QString link = dir.filePath(QStringLiteral("systimer.ini"));
        QVERIFY(writeFileBytes(target, "old"));
        // 0640 differs from the 0600 usual for temporary files and the 0644 usual for new ones, so
        // a mode taken from either would show below.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        QVERIFY(QFile::link(target, link));

        QVERIFY(replaceFileAtomically(link, "new"));
        // A rename onto the link's own path would put a regular file in its place and leave the
        // target with the old bytes.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFileBytes(target, kUnreadableFile), QByteArray("new"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(entries(dir.path()),
                 (QStringList{QStringLiteral("real.ini"), QStringLiteral("systimer.ini")}));
    }

    // Whatever goes wrong, the old file stays as it was and nothing is left beside it.
    void failureLeavesOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder not writable") << "read-only folder";
        QTest::newRow("write fails part way, as on a full disk") << "size limit";
        QTest::newRow("folder at the name") << "folder";
        QTest::newRow("folder missing") << "no folder";
    }
    void failureLeavesOldFile()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("settings"));
        QVERIFY(QDir().mkdir(folder));
        QString path = folder + QStringLiteral("/Kestrel.ini");
        const QByteArray old("0,10,0,3,0,2,30,0,1,100,\"\",0\r\n");
        QVERIFY(writeFileBytes(path, old));
        const QByteArray replacement(4096, 'n');

        QString error;
        bool replaced = true;
        if (obstacle == u"read-only folder") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root");
            // Without write permission on the folder no entry can be created or renamed in it. The
            // permission comes back right after the call, before a failing check can leave the
            // function, so that the temporary folder can still be removed.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
            replaced = replaceFileAtomically(path, replacement, &error);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        } else if (obstacle == u"size limit") {
            // The replacement has 4096 bytes, so the limit is met in the middle of the write. The
            // limit object lives only to the end of this branch.
            const FileSizeLimit limit(64);
            QVERIFY(limit.isActive());
            replaced = replaceFileAtomically(path, replacement, &error);
        } else if (obstacle == u"folder") {
            // The call gets the folder itself as its target; then path points at the file inside
            // again, for the shared checks below.
            path = folder;
            replaced = replaceFileAtomically(path, replacement, &error);
            path = folder + QStringLiteral("/Kestrel.ini");
        } else {
            // The old file is not the target here. The checks below show that it is untouched and
            // that no folder "gone" was made beside it.
            replaced = replaceFileAtomically(folder + QStringLiteral("/gone/Kestrel.ini"),
                                             replacement, &error);
        }

        QVERIFY(!replaced);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFileBytes(path, kUnreadableFile), old);
        QCOMPARE(entries(folder), QStringList{QStringLiteral("Kestrel.ini")});
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_AtomicFile.moc"
