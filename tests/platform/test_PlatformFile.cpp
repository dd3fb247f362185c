// Which platform.ini a run reads, and what each reader of it is handed.
#include "platform/PlatformFile.h"
#include "support/NoiseBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces any platform.ini in the folder and returns false on a failed open or a short write.
// Empty bytes still create a file, as 0 bytes written equals a size of 0. The QFile closes on
// return, so the content is on disk before the caller goes on.
bool put(const QString &folder, const QByteArray &bytes)
{
    QFile f(QDir(folder).filePath(QStringLiteral("platform.ini")));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Read from the fallback folder, so that relative paths show which folder they are taken from.
const QByteArray kSections = "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"
                             "[Ups]\r\nUser=kestrel\r\nCertPath=certs/ca.pem\r\n"
                             "[network]\r\nListen = 127.0.0.1:3493 \r\nKey=/etc/ssl/k.pem\r\n"
                             "[NetworkUsers]\r\nops=primary:x\r\nrack2=secondary:y\r\n"
                             "OPS=primary:z\r\n";

} // namespace

// The test methods share no state: each one makes its own temporary folders, so rows and methods
// can run in any order. QTest calls the slot ending in _data first to fill the table, then the
// slot of the same name once for each row.
class TestPlatformFile : public QObject
{
    Q_OBJECT

private slots:
    void findsOneFile_data();
    void findsOneFile();
    void handsEachReaderItsSection_data();
    void handsEachReaderItsSection();
    void isReadOnceForTheRun();
    void saysWhyItCannotBeRead_data();
    void saysWhyItCannotBeRead();
};

// Null and empty differ in the first two columns: QByteArray() means no file is made,
// QByteArray("") means a file of zero bytes.
void TestPlatformFile::findsOneFile_data()
{
    QTest::addColumn<QByteArray>("own");         // in the program folder; none if null
    QTest::addColumn<QByteArray>("fallback");    // in the fallback folder; none if null
    QTest::addColumn<QString>("fallbackFolder"); // "other", "none" or "same" (the program folder)
    QTest::addColumn<QString>("read");           // "own", "fallback" or "" (none)
    QTest::addColumn<bool>("fallbackUnread");    // unreadPath() names the fallback's file
    QTest::addColumn<QString>("com1");           // [Ports] COM1 as handed out

    const QByteArray other = "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";
    QTest::newRow("the program folder's wins, the other named as unread")
        << QByteArray("[Ports]\r\nCOM1=/dev/pts/3\r\n") << other << "other"
        << "own" << true << "/dev/pts/3";
    // The fallback does hold COM1 here, yet the expected value is empty. A lookup that went on to
    // the fallback for missing keys would return /dev/ttyUSB0 and fail this row.
    QTest::newRow("the program folder's replaces the other whole, even empty")
        << QByteArray("") << other << "other"
        << "own" << true << "";
    QTest::newRow("the fallback's when the program folder has none")
        << QByteArray() << other << "other"
        << "fallback" << false << "/dev/ttyUSB0";
    // The fallback's file is still written to disk, but its folder is not passed to find(), so
    // nothing may turn up.
    QTest::newRow("no fallback folder") << QByteArray() << other << "none"
                                        << "" << false << "";
    QTest::newRow("neither folder has one") << QByteArray() << QByteArray() << "other"
                                            << "" << false << "";
    // Both arguments name one folder. The file found there must not also be reported as an unread
    // second one.
    QTest::newRow("the program folder is the fallback folder") << other << QByteArray() << "same"
                                                               << "own" << false << "/dev/ttyUSB0";
}

void TestPlatformFile::findsOneFile()
{
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, fallback);
    QFETCH(QString, fallbackFolder);
    QFETCH(QString, read);
    QFETCH(bool, fallbackUnread);
    QFETCH(QString, com1);
    QTemporaryDir program;
    QTemporaryDir other;
    // isNull() and not isEmpty(), or the row with an empty file would run without any file.
    if (!own.isNull())
        QVERIFY(put(program.path(), own));
    if (!fallback.isNull())
        QVERIFY(put(other.path(), fallback));
    const QString fallbackPath = fallbackFolder == QLatin1String("same")   ? program.path()
                                 : fallbackFolder == QLatin1String("none") ? QString()
                                                                           : other.path();

    // The files must be in place before this call, because find() is where the choice between the
    // folders is made.
    const PlatformFile file = PlatformFile::find(program.path(), fallbackPath);

    const QString ownFile = program.filePath(QStringLiteral("platform.ini"));
    const QString otherFile = other.filePath(QStringLiteral("platform.ini"));
    QCOMPARE(file.path(), read == QLatin1String("own")        ? ownFile
                          : read == QLatin1String("fallback") ? otherFile
                                                              : QString());
    QCOMPARE(file.unreadPath(), fallbackUnread ? otherFile : QString());
    // The program folder is reported as given whichever file was read, even when there was none.
    QCOMPARE(file.programFolder(), program.path());
    const PlatformSection ports = file.section(QStringLiteral("Ports"));
    QCOMPARE(ports.value(QStringLiteral("COM1")), com1);
    // A section carries the path of the file it came from. With no file both sides are empty.
    QCOMPARE(ports.file(), file.path());
}

void TestPlatformFile::handsEachReaderItsSection_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asPath");
    QTest::addColumn<QString>("expected"); // %P: the program folder

    QTest::newRow("a key of its own section") << "Ups"
                                              << "User" << false << "kestrel";
    QTest::newRow("nothing of another section") << "Ups"
                                                << "COM1" << false << "";
    // Two things in one row: the file spells the section "network", and its value has a blank on
    // both sides of the address.
    QTest::newRow("section names in any case, blanks trimmed")
        << "Network"
        << "Listen" << false << "127.0.0.1:3493";
    QTest::newRow("a section the file does not have") << "History"
                                                      << "RawHours" << false << "";
    // The section has "ops" first and "OPS" last. The earlier line wins although the later one
    // matches the spelling asked for.
    QTest::newRow("the first of a repeated key") << "NetworkUsers"
                                                 << "OPS" << false << "primary:x";
    // The file lies in the fallback folder, so a path built from the file's own place would start
    // with that folder and differ from %P.
    QTest::newRow("a relative path from the program folder, not the file's")
        << "Ups"
        << "CertPath" << true << "%P/certs/ca.pem";
    QTest::newRow("an absolute path as it stands") << "Network"
                                                   << "Key" << true << "/etc/ssl/k.pem";
    // A missing key must give an empty path. Joining an empty value to the program folder would
    // give the folder itself.
    QTest::newRow("no path for a missing key") << "Ups"
                                               << "Nothing" << true << "";
}

void TestPlatformFile::handsEachReaderItsSection()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, asPath);
    QFETCH(QString, expected);
    QTemporaryDir program;
    QTemporaryDir etc;
    QVERIFY(put(etc.path(), kSections));

    // The PlatformFile is a temporary that is gone after this statement, so a section has to stay
    // usable without the object that handed it out. The program folder is left empty so that the
    // fallback is read.
    const PlatformSection handed = PlatformFile::find(program.path(), etc.path()).section(section);

    // Rows without %P pass through replace() unchanged.
    QCOMPARE(asPath ? handed.path(key) : handed.value(key),
             QString(expected).replace(QStringLiteral("%P"), program.path()));
}

void TestPlatformFile::isReadOnceForTheRun()
{
    QTemporaryDir program;
    QVERIFY(put(program.path(), kSections));
    const PlatformFile file = PlatformFile::find(program.path());
    // Taken before the edit, to compare with a section asked for after it.
    const PlatformSection before = file.section(QStringLiteral("NetworkUsers"));
    // Edited, or replaced by another, while the run goes on: every reader still gets what the run
    // started with, so no two of them work from different files.
    QVERIFY(put(program.path(), "[NetworkUsers]\r\nmallory=primary:m\r\n"));

    // Covers both ways to go stale: a section already handed out, and one requested from the same
    // PlatformFile after the file on disk has changed.
    for (const PlatformSection &users : {before, file.section(QStringLiteral("NetworkUsers"))}) {
        // The later "OPS" is not listed again, so three lines give two keys. The outer parentheses
        // keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(users.keys(), (QStringList{QStringLiteral("ops"), QStringLiteral("rack2")}));
        QCOMPARE(users.value(QStringLiteral("mallory")), QString());
    }
}

void TestPlatformFile::saysWhyItCannotBeRead_data()
{
    QTest::addColumn<QString>("kind"); // file, fifo, folder, or unreadable (mode 0)
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem"); // a prefix of it; empty: none, the file is read
    QTest::addColumn<QString>("com1");

    // The row's expected text stops after "0x", since which byte is met first, and where, depends
    // on the noise.
    const QByteArray noise = noiseBytes(64 * 1024, 7);
    QTest::newRow("64 KiB of noise") << "file" << noise << "not text: byte 0x"
                                     << "";
    // The length is given because the bytes contain NULs. Counting from 0x89 at offset 0, the 0x1a
    // is at offset 6: the high byte and the CR LF before it are not what is reported.
    QTest::newRow("a picture saved under the name")
        << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
        << "not text: byte 0x1a at offset 6"
        << "";
    // Seven characters of two bytes each, low byte first: '[' is at offset 0 and its NUL at offset
    // 1.
    QTest::newRow("UTF-16, as some editors save")
        << "file" << QByteArray("[\0P\0o\0r\0t\0s\0]\0", 14) << "not text: byte 0x00 at offset 1"
        << "";
    QTest::newRow("keys without a section")
        << "file" << QByteArray("COM1=/dev/ttyUSB0\r\n") << "no [section] in it"
        << "";
    // The first 28 bytes are a valid section and the semicolons add exactly 1 MiB, so the file is
    // 28 bytes over. COM1 must still come out empty: the readable start is not used.
    QTest::newRow("larger than a platform.ini can be")
        << "file" << QByteArray("[Ports]\r\nCOM1=/dev/ttyUSB0\r\n") + QByteArray(1024 * 1024, ';')
        << "larger than 1 MiB"
        << "";
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << "a FIFO, not a file"
                            << "";
    QTest::newRow("a folder") << "folder" << QByteArray() << "a folder, not a file"
                              << "";
    QTest::newRow("no permission")
        << "unreadable" << QByteArray("[Ports]\r\nCOM1=/dev/x\r\n") << "Permission denied"
        << "";
    // Nothing to read is no fault.
    QTest::newRow("comments alone") << "file" << QByteArray("; nothing here\r\n\r\n") << ""
                                    << "";
    // The mark is EF BB BF. If it were taken as part of the first line, [Ports] would not be
    // recognised and COM1 would be lost.
    QTest::newRow("a byte-order mark before the first section")
        << "file" << QByteArray("\xEF\xBB\xBF[Ports]\r\nCOM1=/dev/ttyUSB0\r\n") << ""
        << "/dev/ttyUSB0";
}

// A file that is there but gives nothing says why, and hands out no section of it: every reader
// takes its defaults, as without a file.
void TestPlatformFile::saysWhyItCannotBeRead()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QFETCH(QString, com1);
    QTemporaryDir program;
    const QString path = program.filePath(QStringLiteral("platform.ini"));
    if (kind == u"fifo") {
        // Nothing ever opens the other end, so a plain blocking open for reading would hang the
        // test here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(put(program.path(), bytes));
        if (kind == u"unreadable") {
            // Root can read a file of mode 0, so the expected error would not occur. Only this row
            // is skipped.
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root");
            QVERIFY(QFile::setPermissions(path, {}));
        }
    }

    const PlatformFile file = PlatformFile::find(program.path());

    // The path is reported even when the file could not be read, so a message can name it.
    QCOMPARE(file.path(), path);
    // An empty prefix matches any text, so rows that expect no problem need the separate isEmpty()
    // check.
    QVERIFY2(problem.isEmpty() ? file.problem().isEmpty() : file.problem().startsWith(problem),
             qPrintable(file.problem()));
    QCOMPARE(file.section(QStringLiteral("Ports")).value(QStringLiteral("COM1")), com1);
}

// Runs without a GUI application, so no display is needed. The class is declared in a .cpp file,
// which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestPlatformFile)
#include "test_PlatformFile.moc"
