/*
 * Checks that saving the shutdown action changes nothing else in platform.ini and survives a
 * reload. Each data row fills a program folder and a fallback folder, finds the file, saves
 * Hibernate, then compares raw bytes and loads the configuration anew. Success is an empty error
 * string; the failure case expects a message that names the file. The save goes to the program
 * folder even when the file was found in the fallback folder.
 */
#include "platform/PlatformConfig.h"
#include "platform/PlatformFile.h"
#include "platform/ShutdownActionFile.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The settings dialog's shutdown action, kept in platform.ini: the rest of the file as it was,
// and read back by the next run.
class TestShutdownActionFile : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheRestOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("own");      // the program folder's platform.ini; null: none
        QTest::addColumn<QByteArray>("fallback"); // the fallback folder's; null: none
        QTest::addColumn<QByteArray>("written");  // the program folder's after the save

        // A file made from nothing gets CR LF line ends, while the next row's file, written with
        // LF, keeps its LF.
        QTest::newRow("no file anywhere")
            << QByteArray() << QByteArray() << QByteArray("[Shutdown]\r\nAction=hibernate\r\n");
        QTest::newRow("its own file, the key replaced, comments and line ends kept")
            << QByteArray("; mine\n[Ports]\nCOM1=/dev/ttyUSB0\n[Shutdown]\nAction=poweroff\n")
            << QByteArray("[Ports]\r\nCOM1=/dev/ttyS0\r\n")
            << QByteArray("; mine\n[Ports]\nCOM1=/dev/ttyUSB0\n[Shutdown]\nAction=hibernate\n");
        // The program folder's file replaces the installed one whole: its ports come along.
        QTest::newRow("the installed file, copied first")
            << QByteArray() << QByteArray("; installed\r\n[Ports]\r\nCOM1=/dev/ttyACM0\r\n")
            << QByteArray("; installed\r\n[Ports]\r\nCOM1=/dev/ttyACM0\r\n[Shutdown]\r\n"
                          "Action=hibernate\r\n");
    }
    void keepsTheRestOfTheFile()
    {
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, fallback);
        QFETCH(QByteArray, written);
        QTemporaryDir program;
        QTemporaryDir installed;
        const QString ownPath = program.filePath(QStringLiteral("platform.ini"));
        const QString fallbackPath = installed.filePath(QStringLiteral("platform.ini"));
        // Null and empty differ here: only a null array leaves the file out.
        if (!own.isNull())
            QVERIFY(writeFileBytes(ownPath, own));
        if (!fallback.isNull())
            QVERIFY(writeFileBytes(fallbackPath, fallback));

        const PlatformFile file = PlatformFile::find(program.path(), installed.path());
        QCOMPARE(saveShutdownAction(file, ShutdownAction::Hibernate), QString());
        QCOMPARE(readFileBytes(ownPath), written);
        if (!fallback.isNull())
            QCOMPARE(readFileBytes(fallbackPath), fallback);
        // Looked up afresh, because `file` was found before the save, which may have created
        // platform.ini in the program folder.
        const PlatformConfig again =
            PlatformConfig::from(PlatformFile::find(program.path(), installed.path()));
        QCOMPARE(again.shutdownAction(), ShutdownAction::Hibernate);
    }

    void anUnwritableFolderSaysWhy()
    {
        QTemporaryDir program;
        // A folder standing where the file should be cannot be opened for writing, even by root,
        // whom permission bits would not stop.
        QVERIFY(QDir(program.path()).mkdir(QStringLiteral("platform.ini")));
        const QString error =
            saveShutdownAction(PlatformFile::find(program.path()), ShutdownAction::Hibernate);
        QVERIFY2(error.contains(program.filePath(QStringLiteral("platform.ini"))),
                 qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestShutdownActionFile)
#include "test_ShutdownActionFile.moc"
