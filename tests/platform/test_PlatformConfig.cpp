/*
 * Checks how the settings in platform.ini are read: serial port paths, the Windows folder, the
 * shutdown command and action, and the delay on battery. Most tests write the file into a
 * temporary folder, then go through PlatformFile::find() and PlatformConfig::from(); the command
 * line splitter is called directly. A delay or action that cannot be accepted falls back to its
 * default and leaves a problem text that names the file, whereas a missing or empty value falls
 * back silently.
 */
#include "platform/PlatformConfig.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPlatformConfig : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        const PlatformConfig config = PlatformConfig::from(PlatformFile::find(dir.path()));

        // Ports count from 1 and the devices from 0, so port n becomes ttyS(n-1): 1 gives ttyS0, 4
        // gives ttyS3. The defaults end at 4, so 5 has no path, and neither has 0.
        QCOMPARE(config.devicePath(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(config.devicePath(4), QStringLiteral("/dev/ttyS3"));
        QCOMPARE(config.devicePath(5), QString());
        QCOMPARE(config.devicePath(0), QString());
        // Without a setting, the folder that was searched is itself the Windows folder.
        QCOMPARE(config.windowsFolder(), dir.path());
        QCOMPARE(config.shutdownCommand(), QString());
        QVERIFY(config.shutdownCommandArgv().isEmpty());
    }

    void fileOverridesDefaults()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("platform.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The lines try CRLF endings, a key in lower case, blanks around the equals sign, and two
        // keys without a usable port number, COMX and COM-3.
        file.write("[Ports]\r\n"
                   "COM1=/dev/pts/7\r\n"
                   "com2=\r\n"
                   "COM12 = /dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\r\n"
                   "COMX=/dev/bad\r\n"
                   "COM-3=/dev/bad\r\n"
                   "[Folders]\r\n"
                   "Windows=win\r\n"
                   "[Shutdown]\r\n"
                   "Command=/usr/bin/touch \"/tmp/powered off\"\r\n");
        // Flushes the text to disk; the configuration reads the file through its own handle.
        file.close();

        const PlatformConfig config = PlatformConfig::from(PlatformFile::find(dir.path()));
        QCOMPARE(config.devicePath(1), QStringLiteral("/dev/pts/7"));
        // An empty value removes the port; it does not bring back the default ttyS1.
        QCOMPARE(config.devicePath(2), QString());
        // Ports the file does not name keep their defaults, and COM-3 is not mistaken for COM3.
        QCOMPARE(config.devicePath(3), QStringLiteral("/dev/ttyS2"));
        // A port above 4 has no default but works once the file names it.
        QCOMPARE(config.devicePath(12),
                 QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
        // A relative folder is resolved against the folder of the file, not the working directory.
        QCOMPARE(config.windowsFolder(), QDir(dir.path()).filePath(QStringLiteral("win")));
        QCOMPARE(config.shutdownCommandArgv(), (QStringList{QStringLiteral("/usr/bin/touch"),
                                                            QStringLiteral("/tmp/powered off")}));
    }

    void splitsCommandLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("argv");

        // Any run of blanks and tabs separates words, so the double space yields no empty
        // argument.
        QTest::newRow("plain words")
            << "systemctl  poweroff\t-i"
            << QStringList{QStringLiteral("systemctl"), QStringLiteral("poweroff"),
                           QStringLiteral("-i")};
        // Inside double quotes a backslash escapes a quote or another backslash; before any other
        // character, such as the n here, it stays in the text.
        QTest::newRow("double quotes keep blanks and take escapes")
            << "/bin/rec \"a b\" \"say \\\"hi\\\" \\\\ \\n\""
            << QStringList{QStringLiteral("/bin/rec"), QStringLiteral("a b"),
                           QStringLiteral("say \"hi\" \\ \\n")};
        // Between single quotes nothing is special: double quotes and the backslash come through
        // unchanged.
        QTest::newRow("single quotes literal")
            << "echo 'a \"b\" \\c'"
            << QStringList{QStringLiteral("echo"), QStringLiteral("a \"b\" \\c")};
        // Quotes do not end a word: pre, "mid" and 'post' touch each other and become one
        // argument.
        QTest::newRow("quotes join a word")
            << "x pre\"mid\"'post'"
            << QStringList{QStringLiteral("x"), QStringLiteral("premidpost")};
        // A pair of quotes with nothing inside still makes an argument, unlike plain blanks.
        QTest::newRow("empty quoted argument")
            << "x \"\" y"
            << QStringList{QStringLiteral("x"), QStringLiteral(""), QStringLiteral("y")};
        // Outside quotes the backslash keeps the blank after it in the word, so two arguments come
        // out, not three.
        QTest::newRow("backslash outside quotes")
            << "a\\ b c" << QStringList{QStringLiteral("a b"), QStringLiteral("c")};
        // A line that breaks off gives an empty list, not the words read so far: the caller never
        // gets a bare "rm". A blank line gives the same result.
        QTest::newRow("unclosed quote") << "rm \"/tmp/x" << QStringList{};
        QTest::newRow("trailing backslash") << "rm x\\" << QStringList{};
        QTest::newRow("blank line") << "   " << QStringList{};
    }
    void splitsCommandLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, argv);
        QCOMPARE(PlatformConfig::splitCommandLine(line), argv);
    }

    void readsTheOnBatteryDelay_data()
    {
        QTest::addColumn<QByteArray>("section"); // empty: no [Protection] at all
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("problem"); // a line for the log

        QTest::newRow("no section") << QByteArray() << 0 << false;
        QTest::newRow("no key") << QByteArray("[Protection]\r\n") << 0 << false;
        // A key without a value counts as not set, so it is no problem for the log.
        QTest::newRow("empty value")
            << QByteArray("[Protection]\r\nOnBatteryDelaySec=\r\n") << 0 << false;
        QTest::newRow("five, blanks around it")
            << QByteArray("[Protection]\r\nOnBatteryDelaySec = 5 \r\n") << 5 << false;
        QTest::newRow("zero") << QByteArray("[Protection]\r\nOnBatteryDelaySec=0\r\n") << 0
                              << false;
        // The upper bound itself is allowed, and the key is found whatever its capitals.
        QTest::newRow("the most") << QByteArray("[Protection]\r\nonbatterydelaysec=120\r\n") << 120
                                  << false;
        // Not clamped: 121 becomes 0, no delay at all, and is reported.
        QTest::newRow("past the most")
            << QByteArray("[Protection]\r\nOnBatteryDelaySec=121\r\n") << 0 << true;
        QTest::newRow("negative") << QByteArray("[Protection]\r\nOnBatteryDelaySec=-5\r\n") << 0
                                  << true;
        QTest::newRow("with a unit")
            << QByteArray("[Protection]\r\nOnBatteryDelaySec=5s\r\n") << 0 << true;
        // The range alone would let 5 through; it is the written sign that is refused.
        QTest::newRow("a sign") << QByteArray("[Protection]\r\nOnBatteryDelaySec=+5\r\n") << 0
                                << true;
        QTest::newRow("a fraction")
            << QByteArray("[Protection]\r\nOnBatteryDelaySec=2.5\r\n") << 0 << true;
    }
    void readsTheOnBatteryDelay()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, seconds);
        QFETCH(bool, problem);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("platform.ini"));
        // [Ports] is always written, so even the row without a section reads a real file.
        QVERIFY(writeFileBytes(ini, "[Ports]\r\nCOM1=/dev/pts/7\r\n" + section));

        const PlatformConfig config = PlatformConfig::from(PlatformFile::find(dir.path()));
        QCOMPARE(config.onBatteryDelay(), std::chrono::seconds(seconds));
        // The text must be there exactly when the value was rejected; a plain 0 says nothing about
        // which case it was.
        QCOMPARE(!config.onBatteryDelayProblem().isEmpty(), problem);
        if (problem)
            QVERIFY2(config.onBatteryDelayProblem().contains(ini),
                     qPrintable(config.onBatteryDelayProblem()));
    }

    void readsTheShutdownAction_data()
    {
        QTest::addColumn<QByteArray>("line"); // under [Shutdown]; empty: no key
        QTest::addColumn<ShutdownAction>("action");
        QTest::addColumn<bool>("problem");

        QTest::newRow("no key") << QByteArray() << ShutdownAction::PowerOff << false;
        QTest::newRow("empty value") << QByteArray("Action=") << ShutdownAction::PowerOff << false;
        QTest::newRow("poweroff") << QByteArray("Action=poweroff") << ShutdownAction::PowerOff
                                  << false;
        // Blanks around the value are dropped, and its capitals do not matter.
        QTest::newRow("hibernate, blanks and capitals")
            << QByteArray("action = Hibernate ") << ShutdownAction::Hibernate << false;
        QTest::newRow("hybrid-sleep")
            << QByteArray("Action=hybrid-sleep") << ShutdownAction::HybridSleep << false;
        QTest::newRow("suspend-then-hibernate") << QByteArray("Action=suspend-then-hibernate")
                                                << ShutdownAction::SuspendThenHibernate << false;
        // A plain suspend keeps nothing once the UPS's battery is empty.
        QTest::newRow("suspend is no choice")
            << QByteArray("Action=suspend") << ShutdownAction::PowerOff << true;
        // Only a whole name counts; a near miss is reported and the machine is set to power off.
        QTest::newRow("a slip") << QByteArray("Action=hibernat") << ShutdownAction::PowerOff
                                << true;
    }
    void readsTheShutdownAction()
    {
        QFETCH(QByteArray, line);
        QFETCH(ShutdownAction, action);
        QFETCH(bool, problem);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("platform.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The valid command next to the action shows that a bad action does not spoil the other
        // key. For the row without a key this adds just a blank line.
        file.write("[Shutdown]\r\nCommand=/bin/true\r\n" + line + "\r\n");
        file.close();

        const PlatformConfig config = PlatformConfig::from(PlatformFile::find(dir.path()));
        QCOMPARE(config.shutdownAction(), action);
        QCOMPARE(config.shutdownCommand(), QStringLiteral("/bin/true"));
        QCOMPARE(!config.shutdownActionProblem().isEmpty(), problem);
        if (problem)
            QVERIFY2(config.shutdownActionProblem().contains(file.fileName()),
                     qPrintable(config.shutdownActionProblem()));
    }
};

QTEST_GUILESS_MAIN(TestPlatformConfig)
#include "test_PlatformConfig.moc"
