/*
 * Runs the built monitor with --check-shutdown as a child process and compares its report with
 * tables of expected texts. Qt Test calls the _data slot of a test first and then the test once
 * per row, so a new case is usually just a new row. Each row gets a temporary program folder of
 * its own, filled with the settings and platform files it needs, and shares no files with the
 * others. Paths and user names are known only at run time, so the tables hold placeholders such as
 * %D, %P and %U, which the tests replace before comparing.
 */
#include "support/FakeLogind.h"
#include "support/FileBytes.h"
#include "support/NoiseBytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// kestrel-monitor --check-shutdown in a temporary program folder: what it says and its exit
// code, without a display, and without running anything of the shutdown.
class CheckShutdown : public QObject
{
    Q_OBJECT

private slots:
    void reportsWhatAShutdownWouldDo_data();
    void reportsWhatAShutdownWouldDo();
    void saysWhatAnUnreadablePlatformIniFallsBackTo_data();
    void saysWhatAnUnreadablePlatformIniFallsBackTo();
    void reportsTheSleepAndWhetherLogindAllowsIt_data();
    void reportsTheSleepAndWhetherLogindAllowsIt();
};

// Four answers to the question whether the computer may sleep. Only a plain "yes" leads to
// "allowed now: yes"; the other three also expect a line that tells the user what to do.
void CheckShutdown::reportsTheSleepAndWhetherLogindAllowsIt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("canSleep"); // what the fake logind answers, "refused": an error
    QTest::addColumn<QString>("lines");    // from the action's line on, %P platform.ini, %U user
    // arg() fills both places of %1 with the action, so "hibernate" also yields "a refused
    // hibernate powers off instead". %P has no digit, so arg() leaves it for the test to replace.
    const QString head = QStringLiteral(
        "Shutdown action: %1 in place of the power-off ([Shutdown] Action in %P): no stop stage "
        "or application closer runs, the session is kept; a refused %1 powers off instead\n");
    // Used unchanged for hybrid-sleep too: logind checks both ways of sleeping against the same
    // polkit action, so the advice names hibernate in either case.
    const QString polkit = QStringLiteral(
        "To do: allow %U to hibernate with a polkit rule for org.freedesktop.login1.hibernate "
        "(the package's 50-kestrel-monitor.rules has one for the service's user), or set "
        "Action=poweroff in %P.\n");
    QTest::newRow("hibernate: yes")
        << "hibernate"
        << "yes"
        << head.arg(QStringLiteral("hibernate")) +
               QStringLiteral("logind Hibernate on the system bus: CanHibernate: "
                              "yes\nhibernate allowed now: yes\n");
    // Counts as a no, since nobody is there to type a password when the mains fail; the advice is
    // therefore the same as for a real "no" below.
    QTest::newRow("hibernate: challenge")
        << "hibernate"
        << "challenge"
        << head.arg(QStringLiteral("hibernate")) +
               QStringLiteral("logind Hibernate on the system bus: CanHibernate: challenge (the "
                              "system would ask for a password, which an unattended hibernate "
                              "cannot give)\nhibernate allowed now: no\n") +
               polkit;
    // Shows how the action's spelling turns into logind's method names: hybrid-sleep becomes
    // HybridSleep, and the question CanHybridSleep.
    QTest::newRow("hybrid-sleep: no")
        << "hybrid-sleep"
        << "no"
        << head.arg(QStringLiteral("hybrid-sleep")) +
               QStringLiteral("logind HybridSleep on the system bus: CanHybridSleep: no (this "
                              "user may not sleep that way)\nhybrid-sleep allowed now: no\n") +
               polkit;
    // "refused" is no answer of logind's but the test's word for a D-Bus error. The advice differs
    // from the rows above: a polkit rule does not help when the question itself fails.
    QTest::newRow("hibernate: the question refused")
        << "hibernate"
        << "refused"
        << head.arg(QStringLiteral("hibernate")) +
               QStringLiteral("logind Hibernate on the system bus: CanHibernate failed: Access "
                              "denied (org.freedesktop.DBus.Error.AccessDenied)\nhibernate allowed "
                              "now: no\nTo do: the question to logind failed: make sure "
                              "systemd-logind runs and answers on the system bus, or set "
                              "Action=poweroff in %P.\n");
}

// Looks for the row's lines as one unbroken piece of the report, then makes sure that the fake was
// asked whether it could sleep or power off, but never told to.
void CheckShutdown::reportsTheSleepAndWhetherLogindAllowsIt()
{
    QFETCH(QString, action);
    QFETCH(QString, canSleep);
    QFETCH(QString, lines);
    // The program's logind is the fake, on a bus of the test's own.
    LogindOnItsOwnBus own;
    QVERIFY2(own.isValid(), "dbus-daemon did not start, or the fake did not register");
    own.logind.canSleepAnswer = canSleep;
    // The fake then fails the call with an error instead of handing out the word stored above.
    if (canSleep == QLatin1String("refused"))
        own.logind.answer = FakeLogind::Answer::Refuse;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString platformIni = dir.filePath(QStringLiteral("platform.ini"));
    // A complete settings line, so that the sleep is what the row tests and not a fallback for
    // missing settings.
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Kestrel.ini")),
                           "1,10,0,3,0,2,30,3,1,100,\"6601234\",0\r\n"));
    // No Command= line here: the power-off that stands behind the sleep is then logind's, which
    // the check further down expects.
    QVERIFY(writeFileBytes(platformIni, "[Shutdown]\r\nAction=" + action.toUtf8() + "\r\n"));
    QProcess monitor;
    // Copied after the fake's bus has come up: the command line names no bus, so the program can
    // learn of it only from what it inherits here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    monitor.setProcessEnvironment(env);
    monitor.start(
        QStringLiteral(KESTREL_MONITOR_EXE),
        {QStringLiteral("--check-shutdown"), QStringLiteral("--program-folder"), dir.path()});
    QVERIFY(monitor.waitForFinished(30000));

    const QString output = QString::fromUtf8(monitor.readAllStandardOutput());
    // The child runs under the same effective user, so this is the name its advice has to show. A
    // uid without a passwd entry gives null and ends the test on the next line.
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    const QString expected =
        QString(lines)
            .replace(QStringLiteral("%P"), platformIni)
            .replace(QStringLiteral("%U"), QString::fromLocal8Bit(user->pw_name));
    // contains() and not equality: lines on the switch-off command and the closer stand around
    // this piece, and reportsWhatAShutdownWouldDo() compares those.
    QVERIFY2(output.contains(expected), qPrintable(output));
    // The power-off stands behind it and is still checked; nothing is asked for.
    QVERIFY2(output.contains(QStringLiteral("Power-off: logind PowerOff on the system bus\n")),
             qPrintable(output));
    // The fake notes sleeps and power-offs it is asked for; one entry in either list would mean
    // that the check had acted.
    QVERIFY(own.logind.sleeps.isEmpty());
    QVERIFY(own.logind.powerOffs.isEmpty());
}

// The rows give the whole output, so a changed word, line or order in the report has to be changed
// here as well. Only the first row is ready for a shutdown and exits 0; one shortcoming, such as a
// battery time of 0, is enough for exit code 1.
void CheckShutdown::reportsWhatAShutdownWouldDo_data()
{
    // Empty means that no file is written, which the report words differently from a file it
    // cannot parse: "not found" against "unreadable" in its first line.
    QTest::addColumn<QByteArray>("settings"); // Kestrel.ini, none when empty
    QTest::addColumn<bool>("closer");         // an executable exit.exe in the folder
    QTest::addColumn<QString>("command");     // [Shutdown] Command; %D the folder, %R the recorder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // %D the folder, %R the recorder, %U this user

    // Field 1 of the settings is the UPS port, 1 for COM1, and field 8 the switch-off delay: 3
    // gives the command S03 and "3 minutes later". platform.ini has no port map here, so COM1 is
    // its default device, /dev/ttyS0.
    QTest::newRow("recorder as the power-off")
        << QByteArray("1,10,0,3,0,2,30,3,1,100,\"6601234\",0\r\n") << true << "%R %D/poweroff.log"
        << 0
        << "UPS switch-off command: S03 on COM1 (/dev/ttyS0), output off 3 minutes later "
           "(UpsOffDelay 3 in Kestrel.ini)\n"
           "Application closer: %D/exit.exe found, waited for at most 40 s\n"
           "Power-off: the [Shutdown] Command %R %D/poweroff.log\n"
           "Power-off allowed now: yes (%R exists and is executable)\n";
    // All else ready: a mains failure would still shut the computer down at once.
    QTest::newRow("no battery time")
        << QByteArray("1,0,0,3,0,2,30,3,1,100,\"6601234\",0\r\n") << true << "%R %D/poweroff.log"
        << 1
        << "UPS switch-off command: S03 on COM1 (/dev/ttyS0), output off 3 minutes later "
           "(UpsOffDelay 3 in Kestrel.ini)\n"
           "Application closer: %D/exit.exe found, waited for at most 40 s\n"
           "Power-off: the [Shutdown] Command %R %D/poweroff.log\n"
           "Power-off allowed now: yes (%R exists and is executable)\n"
           "Battery time: 0 s in Kestrel.ini; the first mains failure would shut the computer "
           "down at once. Set the Battery Life Time in the settings.\n";
    // The expected reason blames field 1, so the noise has to begin with something that does not
    // read as a 16-bit number.
    const QByteArray noise = noiseBytes();
    // Closer and power-off are ready, but the settings fall back to defaults: a delay of 0 gives
    // S.5, half a minute or 30 s, which brings the warning about a computer that is not down in
    // time. The battery time of 0 s is reported with the settings here, not on a line of its own
    // as in the row above.
    QTest::newRow("64 KiB of noise as the settings")
        << noise << true << "%R %D/poweroff.log" << 1
        << "UPS switch-off command: S.5 on the first COM port that opens, output off half a "
           "minute later (Kestrel.ini unreadable, UpsOffDelay 0)\n"
           "Application closer: %D/exit.exe found, waited for at most 40 s\n"
           "Power-off: the [Shutdown] Command %R %D/poweroff.log\n"
           "Power-off allowed now: yes (%R exists and is executable)\n"
           "Settings file Kestrel.ini unreadable (%D/Kestrel.ini: field 1 (UpsPort) is not a "
           "16-bit number): in force now: UPS port searched among COM1 to COM4, battery time 0 s, "
           "0 s once the battery is low, warning 0 min before the end every 0 s, UPS output off "
           "30 s after its switch-off command, English, no dialling. Save the settings to write "
           "the file again. With no battery time, the first mains failure shuts the computer "
           "down at once.\n"
           "Warning: the UPS switch-off delay is 30 s (S.5); the computer may not be down when "
           "the output goes off. Choose 60 S or more as the Shutdown Delay Time in the "
           "settings.\n"
           "To do: choose 60 S or more as the Shutdown Delay Time in the settings dialog, or "
           "set UpsOffDelay (field 8 of the line in Kestrel.ini) to 1 or more.\n";
    // Everything is missing at once: settings, closer and power-off program. Each gets its own
    // advice, and the closing sentence on the UPS switching off under a running computer appears
    // only when the power-off would fail. The program is looked for without its arguments, so "-h
    // now" is in the command line but not in the reason. A path in the new temporary folder is
    // sure not to exist.
    QTest::newRow("command that does not exist")
        << QByteArray() << false << "%D/no-such-power-off -h now" << 1
        << "UPS switch-off command: S.5 on the first COM port that opens, output off half a "
           "minute later (Kestrel.ini not found, the default UpsOffDelay 0)\n"
           "Application closer: %D/exit.exe missing; the shutdown would go on without it\n"
           "To do: reinstall the program, which puts exit.exe beside it, or put an executable "
           "exit.exe at %D/exit.exe.\n"
           "Power-off: the [Shutdown] Command %D/no-such-power-off -h now\n"
           "Power-off allowed now: no (%D/no-such-power-off does not exist)\n"
           "To do: correct the [Shutdown] Command= line in %D/platform.ini to a program %U may "
           "run, for example `Command=/usr/bin/sudo -n /sbin/poweroff` with the sudoers line "
           "`%U ALL=(root) NOPASSWD: /sbin/poweroff` (visudo -f /etc/sudoers.d/kestrel-monitor), "
           "or remove it to power off through logind.\n"
           "Settings file Kestrel.ini unreadable (%D/Kestrel.ini: no such file): in force now: "
           "UPS port searched among COM1 to COM4, battery time 0 s, 0 s once the battery is "
           "low, warning 0 min before the end every 0 s, UPS output off 30 s after its "
           "switch-off command, English, no dialling. Save the settings to write the file "
           "again. With no battery time, the first mains failure shuts the computer down at "
           "once.\n"
           "Warning: the UPS switch-off delay is 30 s (S.5); the computer may not be down when "
           "the output goes off. Choose 60 S or more as the Shutdown Delay Time in the "
           "settings.\n"
           "To do: choose 60 S or more as the Shutdown Delay Time in the settings dialog, or "
           "set UpsOffDelay (field 8 of the line in Kestrel.ini) to 1 or more.\n"
           "The power-off at the end of a shutdown would fail: the computer would stay on "
           "while the UPS switches off.\n";
}

// Builds the folder the row describes, runs the check in it and compares the complete output, then
// looks for traces that a real shutdown would have left.
void CheckShutdown::reportsWhatAShutdownWouldDo()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, closer);
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    // Fills in the command for platform.ini and the expected output alike, so both name the same
    // paths: "%R %D/poweroff.log" becomes the recorder's path followed by the log in this folder.
    // The text is taken by value because replace() changes it in place.
    const auto in = [&dir, user](QString text) {
        return text.replace(QStringLiteral("%D"), dir.path())
            .replace(QStringLiteral("%R"), QStringLiteral(KESTREL_POWEROFF_RECORDER))
            .replace(QStringLiteral("%U"), QString::fromLocal8Bit(user->pw_name));
    };
    if (!settings.isEmpty())
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Kestrel.ini")), settings));
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("platform.ini")),
                           "[Shutdown]\r\nCommand=" + in(command).toUtf8() + "\r\n"));
    // A closer that ran would leave its mark.
    if (closer)
        QVERIFY(!writeShellScript(dir.filePath(QStringLiteral("exit.exe")), "touch \"$0.ran\"\n")
                     .isEmpty());

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With neither a display nor a platform plugin chosen, a check that tried to open a window
    // would fail here, even when the test run itself sets the offscreen plugin.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    monitor.setProcessEnvironment(env);
    monitor.start(
        QStringLiteral(KESTREL_MONITOR_EXE),
        {QStringLiteral("--check-shutdown"), QStringLiteral("--program-folder"), dir.path()});
    QVERIFY(monitor.waitForFinished(30000));

    // Comes first because the exit code means nothing after a crash. The output is compared before
    // the code, so that a failing row shows the differing text and not just a number.
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(monitor.readAllStandardOutput()), in(output));
    QCOMPARE(monitor.exitCode(), exitCode);
    // Only a check: no power-off asked for, no closer run, nothing logged.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("poweroff.log"))));
    // The script's "$0.ran" is its own path with .ran appended, hence this name.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("exit.exe.ran"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("System.log"))));
}

// Four ways in which platform.ini can be there and still not be readable. `kind` selects what the
// test creates; `why` is only the start of the reason, so the noise row leaves open which byte was
// found and where.
void CheckShutdown::saysWhatAnUnreadablePlatformIniFallsBackTo_data()
{
    QTest::addColumn<QString>("kind"); // noise, fifo, folder, or unreadable (mode 0)
    QTest::addColumn<QString>("why");  // how the reason starts
    QTest::newRow("64 KiB of noise") << "noise"
                                     << "not text: byte 0x";
    QTest::newRow("a FIFO") << "fifo"
                            << "a FIFO, not a file";
    QTest::newRow("a folder") << "folder"
                              << "a folder, not a file";
    QTest::newRow("no permission") << "unreadable"
                                   << "Permission denied";
}

// Its port map, its power-off command and every other section are gone: the check says so first,
// and names the default device it would take. Only a check: no port is opened.
void CheckShutdown::saysWhatAnUnreadablePlatformIniFallsBackTo()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone. The "no permission" row may run the
    // check as another user, who must be able to enter the folder and list it; otherwise the
    // folder would stop the check and not the file's mode.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    // Stays readable: the delay of 3 in field 8 has to reach the report as S03 even though
    // platform.ini is lost.
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Kestrel.ini")),
                           "1,10,0,3,0,2,30,3,1,0,\"\",0\r\n"));
    const QString platformIni = dir.filePath(QStringLiteral("platform.ini"));
    if (kind == u"fifo") {
        // Nobody writes to this FIFO, so simply opening it for reading would block. The program
        // has to look at the file's type first, or the wait for its end below runs out.
        QCOMPARE(::mkfifo(QFile::encodeName(platformIni).constData(), 0600), 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(platformIni));
    } else if (kind == u"noise") {
        const QByteArray noise = noiseBytes();
        QVERIFY(writeFileBytes(platformIni, noise));
    } else {
        // Valid content with a port map that differs from the default: had the file been read
        // after all, the report would name /dev/ttyUSB0 and not the /dev/ttyS0 expected below.
        QVERIFY(writeFileBytes(platformIni, "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"));
        // No permission bit at all, so the owner is refused as well.
        QVERIFY(QFile::setPermissions(platformIni, {}));
    }

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The power-off falls back to logind: a bus that is not there, never the machine's.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    monitor.setProcessEnvironment(env);
    QString program = QStringLiteral(KESTREL_MONITOR_EXE);
    QStringList arguments{QStringLiteral("--check-shutdown"), QStringLiteral("--program-folder"),
                          dir.path()};
    // Permissions do not stop root: the check runs as nobody then.
    if (kind == u"unreadable" && ::geteuid() == 0) {
        // setpriv's own options end at "--"; the monitor and its arguments follow. `program` goes
        // into the list before it is overwritten with setpriv, so these two statements cannot
        // change places.
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    monitor.start(program, arguments);
    QVERIFY(monitor.waitForFinished(30000));

    const QStringList lines = QString::fromUtf8(monitor.readAllStandardOutput()).split(u'\n');
    // Guards lines[0] and lines[1] below: a program that failed to report gives a readable failure
    // here instead of an index out of range.
    QVERIFY2(lines.size() > 2, qPrintable(lines.join(u'\n')));
    const QString notice = lines[0];
    // The notice is one line, checked from both ends: the start names the file and the reason, the
    // end lists the defaults. What lies between, the rest of the reason, is left open.
    QVERIFY2(
        notice.startsWith(QStringLiteral("Platform file %1 unreadable (%2").arg(platformIni, why)),
        qPrintable(notice));
    QVERIFY2(notice.endsWith(QStringLiteral(
                 "): every section falls back to its default: COM1 to COM4 are /dev/ttyS0 to "
                 "/dev/ttyS3, SaverApp.INI is looked for in the program folder, the power-off "
                 "goes through logind, the UPS is read on its serial line, no network server "
                 "listens, and the history keeps 48 h of replies and 365 days of minutes")),
             qPrintable(notice));
    // Mixes both sources: S03 and the 3 minutes come from Kestrel.ini, the device from the default
    // port map.
    QCOMPARE(lines[1], QStringLiteral("UPS switch-off command: S03 on COM1 (/dev/ttyS0), output "
                                      "off 3 minutes later (UpsOffDelay 3 in Kestrel.ini)"));
    // Searched for anywhere in the report, as the lines on the closer come before it and are not
    // compared here.
    QVERIFY(lines.contains(QStringLiteral("Power-off: logind PowerOff on the system bus")));
    // No shutdown is ready in these rows: the folder has no exit.exe, and the bus the power-off
    // would need does not exist.
    QCOMPARE(monitor.exitCode(), 1);
}

// A QCoreApplication is enough, so the test itself runs without a display too.
QTEST_GUILESS_MAIN(CheckShutdown)
#include "test_check_shutdown.moc"
