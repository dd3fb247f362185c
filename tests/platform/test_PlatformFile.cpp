// Which platform.ini a run reads, and what each reader of it is handed.
#include "platform/PlatformFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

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

class TestPlatformFile : public QObject
{
    Q_OBJECT

private slots:
    void findsOneFile_data();
    void findsOneFile();
    void handsEachReaderItsSection_data();
    void handsEachReaderItsSection();
    void isReadOnceForTheRun();
};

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
    QTest::newRow("the program folder's replaces the other whole, even empty")
        << QByteArray("") << other << "other"
        << "own" << true << "";
    QTest::newRow("the fallback's when the program folder has none")
        << QByteArray() << other << "other"
        << "fallback" << false << "/dev/ttyUSB0";
    QTest::newRow("no fallback folder") << QByteArray() << other << "none"
                                        << "" << false << "";
    QTest::newRow("neither folder has one") << QByteArray() << QByteArray() << "other"
                                            << "" << false << "";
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
    if (!own.isNull())
        QVERIFY(put(program.path(), own));
    if (!fallback.isNull())
        QVERIFY(put(other.path(), fallback));
    const QString fallbackPath = fallbackFolder == QLatin1String("same")   ? program.path()
                                 : fallbackFolder == QLatin1String("none") ? QString()
                                                                           : other.path();

    const PlatformFile file = PlatformFile::find(program.path(), fallbackPath);

    const QString ownFile = program.filePath(QStringLiteral("platform.ini"));
    const QString otherFile = other.filePath(QStringLiteral("platform.ini"));
    QCOMPARE(file.path(), read == QLatin1String("own")        ? ownFile
                          : read == QLatin1String("fallback") ? otherFile
                                                              : QString());
    QCOMPARE(file.unreadPath(), fallbackUnread ? otherFile : QString());
    QCOMPARE(file.programFolder(), program.path());
    const PlatformSection ports = file.section(QStringLiteral("Ports"));
    QCOMPARE(ports.value(QStringLiteral("COM1")), com1);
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
    QTest::newRow("section names in any case, blanks trimmed")
        << "Network"
        << "Listen" << false << "127.0.0.1:3493";
    QTest::newRow("a section the file does not have") << "History"
                                                      << "RawHours" << false << "";
    QTest::newRow("the first of a repeated key") << "NetworkUsers"
                                                 << "OPS" << false << "primary:x";
    QTest::newRow("a relative path from the program folder, not the file's")
        << "Ups"
        << "CertPath" << true << "%P/certs/ca.pem";
    QTest::newRow("an absolute path as it stands") << "Network"
                                                   << "Key" << true << "/etc/ssl/k.pem";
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

    const PlatformSection handed = PlatformFile::find(program.path(), etc.path()).section(section);

    QCOMPARE(asPath ? handed.path(key) : handed.value(key),
             QString(expected).replace(QStringLiteral("%P"), program.path()));
}

void TestPlatformFile::isReadOnceForTheRun()
{
    QTemporaryDir program;
    QVERIFY(put(program.path(), kSections));
    const PlatformFile file = PlatformFile::find(program.path());
    const PlatformSection before = file.section(QStringLiteral("NetworkUsers"));
    // Edited, or replaced by another, while the run goes on: every reader still gets what the run
    // started with, so no two of them work from different files.
    QVERIFY(put(program.path(), "[NetworkUsers]\r\nmallory=primary:m\r\n"));

    for (const PlatformSection &users : {before, file.section(QStringLiteral("NetworkUsers"))}) {
        QCOMPARE(users.keys(), (QStringList{QStringLiteral("ops"), QStringLiteral("rack2")}));
        QCOMPARE(users.value(QStringLiteral("mallory")), QString());
    }
}

QTEST_GUILESS_MAIN(TestPlatformFile)
#include "test_PlatformFile.moc"
