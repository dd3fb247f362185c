#include "common/ProgramFolder.h"
#include "platform/PlatformConfig.h"
#include "power/ShutdownCheck.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A Kestrel.ini of ten minutes' battery whose UpsOffDelay is `offDelay`.
bool writeSettingsWithOffDelay(const QTemporaryDir &dir, int offDelay)
{
    // The delay is field 8. With 2 the line reads 1,10,0,3,0,2,30,2,1,0,"",0: port COM1, 10 min of
    // battery, 3 min once it is low, a warning 2 min before the end every 30 s. These values draw
    // no advice of their own, so what a test finds comes from the delay or the context. The result
    // tells whether the file was written, and the callers check it.
    return writeFileBytes(
        dir.filePath(QStringLiteral("Kestrel.ini")),
        QStringLiteral("1,10,0,3,0,2,30,%1,1,0,\"\",0\r\n").arg(offDelay).toLatin1());
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data: the data slot fills the
// table once, then the test slot runs for each row. The names must therefore change together.
class TestShutdownCheck : public QObject
{
    Q_OBJECT

private slots:
    void describesEachStep_data();
    void describesEachStep();
    void advisesTheService_data();
    void advisesTheService();
    void namesTheUpsReturn_data();
    void namesTheUpsReturn();
    void namesTheCloserThatWouldRun_data();
    void namesTheCloserThatWouldRun();
    void listsTheStopStagesAndWarnsWhenTheyOutlastTheBattery_data();
    void listsTheStopStagesAndWarnsWhenTheyOutlastTheBattery();
    void aSleepWarnsThatTheDelayMayNotCoverTheImage_data();
    void aSleepWarnsThatTheDelayMayNotCoverTheImage();
    // Runs after each data row, also after one that failed. Only namesTheCloserThatWouldRun sets
    // an installation folder, and that folder is deleted when the test returns; left in force, its
    // path could still steer the closer's search in a later test.
    void cleanup() { setInstallationFolder(QString()); }
};

// The rows compare the whole report, so a line added to checkShutdown or moved within it has to be
// added or moved here too. Settings and permission are judged apart: the second row fails on both,
// the third and fourth are allowed to power off but have no usable countdown. In the second row
// the bad text is in field 9, so the port (5) and the delay in field 8 (1, hence S01) still appear
// in the report.
void TestShutdownCheck::describesEachStep_data()
{
    QTest::addColumn<QByteArray>("settings"); // Kestrel.ini; none when null
    QTest::addColumn<QByteArray>("platform"); // platform.ini; none when null
    QTest::addColumn<int>("closer");          // 0 none, 1 not executable, 2 executable, 3 a folder
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("usable");       // the settings give a countdown
    QTest::addColumn<QStringList>("lines"); // %D the folder

    // Field 1 chooses COM2, which platform.ini maps to a device, and field 8 gives the delay: 12
    // becomes S12 and 12 minutes. With nothing to correct, the report is these four lines without
    // a "To do:".
    QTest::newRow("complete, ready")
        << QByteArray("2,10,0,3,0,2,30,12,1,100,\"6601234\",0\r\n")
        << QByteArray("[Ports]\r\nCOM2=/dev/serial/by-id/ups\r\n") << 2 << true << true
        << QStringList{
               QStringLiteral(
                   "UPS switch-off command: S12 on COM2 (/dev/serial/by-id/ups), output off "
                   "12 minutes later (UpsOffDelay 12 in Kestrel.ini)"),
               QStringLiteral("Application closer: %D/exit.exe found, waited for at most 40 s"),
               QStringLiteral("Power-off: fake power-off"),
               QStringLiteral("Power-off allowed now: yes (ready)")};
    // Reading stops at the first bad field; the delay before it was read.
    QTest::newRow("settings cut short, port without a device")
        << QByteArray("5,10,0,3,0,2,30,1,x\r\n") << QByteArray("[Ports]\r\nCOM5=\r\n") << 1 << false
        << false
        << QStringList{
               QStringLiteral(
                   "UPS switch-off command: S01 on COM5 (no device in platform.ini), output "
                   "off 1 minute later (Kestrel.ini unreadable, UpsOffDelay 1)"),
               QStringLiteral(
                   "Application closer: %D/exit.exe not executable; the shutdown would go "
                   "on without it"),
               QStringLiteral("To do: chmod +x %D/exit.exe, or reinstall the program."),
               QStringLiteral("Power-off: fake power-off"),
               QStringLiteral("Power-off allowed now: no (refused)"),
               QStringLiteral(
                   "To do: allow alice to power off with a polkit rule for "
                   "org.freedesktop.login1.power-off, or set the [Shutdown] line "
                   "`Command=/usr/bin/sudo -n /sbin/poweroff` with the sudoers line `alice "
                   "ALL=(root) NOPASSWD: /sbin/poweroff` (visudo -f "
                   "/etc/sudoers.d/kestrel-monitor) in %D/platform.ini."),
               QStringLiteral(
                   "Settings file Kestrel.ini unreadable (%D/Kestrel.ini: field 9 (ModemPort) is "
                   "not a 16-bit number): in force now: UPS port COM5, battery time 600 s, 180 s "
                   "once the battery is low, warning 2 min before the end every 30 s, UPS output "
                   "off 1 min after its switch-off command, English, no dialling. Save the "
                   "settings to write the file again.")};
    // Read whole, but a mains failure would end the countdown at once.
    QTest::newRow("no battery time")
        << QByteArray("1,0,0,3,0,2,30,2,1,0,\"\",0\r\n") << QByteArray() << 2 << true << false
        << QStringList{
               QStringLiteral(
                   "UPS switch-off command: S02 on COM1 (/dev/ttyS0), output off 2 minutes "
                   "later (UpsOffDelay 2 in Kestrel.ini)"),
               QStringLiteral("Application closer: %D/exit.exe found, waited for at most 40 s"),
               QStringLiteral("Power-off: fake power-off"),
               QStringLiteral("Power-off allowed now: yes (ready)"),
               QStringLiteral("Battery time: 0 s in Kestrel.ini; the first mains failure would "
                              "shut the computer down at once. Set the Battery Life Time in the "
                              "settings.")};
    // With no settings the delay counts as 0, which means half a minute (S.5) and not "at once",
    // and the port is searched for instead of named. Half a minute draws the warning that the
    // computer may still be running when the output goes off. A folder named exit.exe cannot be
    // run whatever its permissions, so the advice is to remove it, where a plain file gets chmod
    // +x.
    QTest::newRow("closer is a folder, no settings")
        << QByteArray() << QByteArray() << 3 << true << false
        << QStringList{
               QStringLiteral(
                   "UPS switch-off command: S.5 on the first COM port that opens, output off "
                   "half a minute later (Kestrel.ini not found, the default UpsOffDelay 0)"),
               QStringLiteral(
                   "Application closer: %D/exit.exe not executable; the shutdown would go "
                   "on without it"),
               QStringLiteral("To do: remove the folder %D/exit.exe, then reinstall the program."),
               QStringLiteral("Power-off: fake power-off"),
               QStringLiteral("Power-off allowed now: yes (ready)"),
               QStringLiteral(
                   "Settings file Kestrel.ini unreadable (%D/Kestrel.ini: no such file): in force "
                   "now: UPS port searched among COM1 to COM4, battery time 0 s, 0 s once the "
                   "battery is low, warning 0 min before the end every 0 s, UPS output off 30 s "
                   "after its switch-off command, English, no dialling. Save the settings to "
                   "write the file again. With no battery time, the first mains failure shuts "
                   "the computer down at once."),
               QStringLiteral(
                   "Warning: the UPS switch-off delay is 30 s (S.5); the computer may not be "
                   "down when the output goes off. Choose 60 S or more as the Shutdown Delay "
                   "Time in the settings."),
               QStringLiteral("To do: choose 60 S or more as the Shutdown Delay Time in the "
                              "settings dialog, or set UpsOffDelay (field 8 of the line in "
                              "Kestrel.ini) to 1 or more.")};
}

// Builds the folder the row describes, asks for the report, and compares all its lines as well as
// the two flags that sum it up.
void TestShutdownCheck::describesEachStep()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, platform);
    QFETCH(int, closer);
    QFETCH(bool, allowed);
    QFETCH(bool, usable);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // False when the file cannot be opened or takes fewer bytes than given. The QFile closes as
    // the lambda returns, so the bytes are on disk before checkShutdown reads them.
    auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // The test is for null, not for empty: an empty but non-null value would write an empty file,
    // which is a different case from the missing file that the last row expects to be reported as
    // "no such file".
    if (!settings.isNull())
        QVERIFY(write(QStringLiteral("Kestrel.ini"), settings));
    if (!platform.isNull())
        QVERIFY(write(QStringLiteral("platform.ini"), platform));
    const QString closerPath = dir.filePath(QStringLiteral("exit.exe"));
    // A newly created file has no execute permission, so this alone makes the "not executable"
    // closer of value 1.
    if (closer == 1 || closer == 2)
        QVERIFY(write(QStringLiteral("exit.exe"), "#!/bin/sh\n"));
    // setPermissions replaces the whole set of rights: the owner may read and run the file, and
    // nobody may write it.
    if (closer == 2)
        QFile(closerPath).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    if (closer == 3)
        QVERIFY(QDir().mkdir(closerPath));
    // The three values are the answer, the means of powering off and the reason. The report shows
    // the means after "Power-off:" and the reason in brackets, as in "no (refused)".
    const PowerOff::Availability powerOff{allowed, QStringLiteral("fake power-off"),
                                          allowed ? QStringLiteral("ready")
                                                  : QStringLiteral("refused")};

    // The user name goes into the advice on a refused power-off, both in the polkit sentence and
    // in the sudoers line; a fixed name keeps the expected text independent of the account that
    // runs the tests.
    ShutdownCheckContext context;
    context.user = QStringLiteral("alice");
    // The path is named in the advice on where to put a Command= line, so it is given even in rows
    // that write no platform.ini.
    context.platformFile = dir.filePath(QStringLiteral("platform.ini"));

    const ShutdownCheck check = checkShutdown(
        dir.path(), PlatformConfig::from(PlatformFile::find(dir.path())), powerOff, context);

    // Works in place on the row's own copy of the list, so the table keeps its %D.
    lines.replaceInStrings(QStringLiteral("%D"), dir.path());
    QCOMPARE(check.lines, lines);
    QCOMPARE(check.powerOffAllowed, allowed);
    QCOMPARE(check.settingsUsable, usable);
}

// Three inputs vary: the delay, who sends the switch-off, and whether the power-off is allowed.
// Rows with an empty list matter as much as the others, for they show that a good setting draws no
// advice.
void TestShutdownCheck::advisesTheService_data()
{
    QTest::addColumn<int>("offDelay");       // UpsOffDelay in Kestrel.ini
    QTest::addColumn<bool>("hook");          // the switch-off goes out from systemd-shutdown's hook
    QTest::addColumn<bool>("allowed");       // logind would power off
    QTest::addColumn<QStringList>("advice"); // every Warning and To do line; %D the folder

    // The hook waits for the delay plus its 15 s margin. Two minutes give 120 + 15 = 135 s, past
    // the 90 s that systemd-shutdown grants, while one minute gives 60 + 15 = 75 s and fits. That
    // is why the advice here is to shorten the delay, the opposite of what the desktop is told at
    // 30 s.
    const QStringList outlivesTheHook{
        QStringLiteral("Warning: the UPS output goes off 120 s after its switch-off command, and "
                       "the shutdown hook waits 135 s for that, but systemd-shutdown ends its "
                       "hooks after 90 s: if mains comes back within the delay, the computer "
                       "stays off instead of rebooting."),
        QStringLiteral("To do: choose 60 S or less as the Shutdown Delay Time in the settings "
                       "dialog, or set UpsOffDelay (field 8 of the line in Kestrel.ini) to 1 or "
                       "0.")};
    // The same delay appears again below with the hook off and draws no warning, so the pair shows
    // that the hook's limit, not the delay by itself, is the trouble.
    QTest::newRow("2 minutes from the hook") << 2 << true << true << outlivesTheHook;
    // 60 s and the hook's 15 s margin fit within the limit.
    QTest::newRow("1 minute from the hook") << 1 << true << true << QStringList();
    // Sent from the hook, the disks are read-only already: half a minute is enough.
    QTest::newRow("half a minute from the hook") << 0 << true << true << QStringList();
    // Sent at once, the long wait is nobody's.
    QTest::newRow("2 minutes sent at once") << 2 << false << true << QStringList();
    // The unit lets nothing gain privileges: sudo is no way out for the service.
    QTest::newRow("power-off refused")
        << 1 << true << false
        << QStringList{QStringLiteral(
               "To do: allow kestrel to power off with the package's polkit rule "
               "50-kestrel-monitor.rules (in /usr/share/polkit-1/rules.d, or a copy in "
               "/etc/polkit-1/rules.d), and leave out the [Shutdown] Command= line of "
               "%D/platform.ini: the unit lets no command gain privileges, so sudo cannot power "
               "off from the service.")};
}

// The service's closer is optional: none is no problem, and nothing says what to do about it.
void TestShutdownCheck::advisesTheService()
{
    QFETCH(int, offDelay);
    QFETCH(bool, hook);
    QFETCH(bool, allowed);
    QFETCH(QStringList, advice);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeSettingsWithOffDelay(dir, offDelay));
    // The service flag changes the advice on a refused power-off: the package's polkit rule is
    // named, and sudo is ruled out instead of offered. It also keeps a missing closer from drawing
    // a "To do:" line.
    ShutdownCheckContext context;
    context.switchOffByHook = hook;
    context.service = true;
    context.user = QStringLiteral("kestrel");
    context.platformFile = dir.filePath(QStringLiteral("platform.ini"));

    const ShutdownCheck check =
        checkShutdown(dir.path(), PlatformConfig::from(PlatformFile::find(dir.path())),
                      {allowed, QStringLiteral("fake power-off"), QStringLiteral("fake")}, context);

    // Picks out the advice in report order and leaves the plain description to describesEachStep,
    // so a change in wording there does not touch these rows.
    QStringList found;
    for (const QString &line : check.lines)
        if (line.startsWith(QStringLiteral("Warning:")) ||
            line.startsWith(QStringLiteral("To do:")))
            found << line;
    QCOMPARE(found, advice.replaceInStrings(QStringLiteral("%D"), dir.path()));
    // value(1) gives an empty string when the report is too short, so the comparison fails with a
    // message instead of reading past the end. The line sits second, after the UPS command.
    QCOMPARE(check.lines.value(1),
             QStringLiteral("Application closer: %1/exit.exe missing; the shutdown would go on "
                            "without it")
                 .arg(dir.path()));
}

// For a power-off sent from the hook half a minute is enough, as advisesTheService shows; for a
// hibernate it is not, since the image has to be written as well. So both 30 s rows expect the
// image warning, with or without the hook, and a minute clears it.
void TestShutdownCheck::aSleepWarnsThatTheDelayMayNotCoverTheImage_data()
{
    QTest::addColumn<int>("offDelay");
    QTest::addColumn<bool>("hook");
    QTest::addColumn<int>("imageWarnings");
    QTest::addColumn<int>("delayToDos"); // "choose 60 S or more": once, whoever warns

    QTest::newRow("the desktop, 30 s") << 0 << false << 1 << 1;
    QTest::newRow("the service's hook, 30 s") << 0 << true << 1 << 1;
    QTest::newRow("a minute") << 1 << false << 0 << 0;
}

void TestShutdownCheck::aSleepWarnsThatTheDelayMayNotCoverTheImage()
{
    QFETCH(int, offDelay);
    QFETCH(bool, hook);
    QFETCH(int, imageWarnings);
    QFETCH(int, delayToDos);
    QTemporaryDir dir;
    QVERIFY(writeSettingsWithOffDelay(dir, offDelay));
    ShutdownCheckContext context;
    context.switchOffByHook = hook;
    context.platformFile = dir.filePath(QStringLiteral("platform.ini"));
    // The report needs two answers here: the sleep's, given in the context, and the power-off's,
    // given as an argument. Both are yes, so that only the delay can draw a warning.
    context.action = ShutdownAction::Hibernate;
    context.sleep = PowerOff::Availability{true, QStringLiteral("logind Hibernate"),
                                           QStringLiteral("CanHibernate: yes")};

    const ShutdownCheck check =
        checkShutdown(dir.path(), PlatformConfig::from(PlatformFile::find(dir.path())),
                      {true, QStringLiteral("fake power-off"), QStringLiteral("fake")}, context);

    // Joined into one text, the report can be searched for a phrase wherever it stands, and count
    // shows a sentence given twice as well as one left out.
    const QString lines = check.lines.join(u'\n');
    QCOMPARE(int(lines.count(QStringLiteral("the hibernate image may not be written"))),
             imageWarnings);
    // On the desktop the short delay is a fault both for the power-off and for the image, yet the
    // advice to choose 60 S must come only once.
    QCOMPARE(int(lines.count(QStringLiteral("To do: choose 60 S or more"))), delayToDos);
    QVERIFY2(lines.contains(QStringLiteral("hibernate allowed now: yes")), qPrintable(lines));
}

void TestShutdownCheck::namesTheUpsReturn_data()
{
    QTest::addColumn<int>("offDelay");
    QTest::addColumn<int>("returnAfter");
    QTest::addColumn<QString>("line");

    // The return time is written in minutes with four digits behind an R: delay 0 and return 3
    // give S.5R0003. A return of 0 leaves that part out, as in S02, and the sentence then says
    // nothing of the output coming on again.
    QTest::newRow("half a minute, back 3 min after mains")
        << 0 << 3
        << "UPS switch-off command: S.5R0003 on COM1 (/dev/ttyS0), output off half a minute "
           "later, on again 3 min after mains is back (UpsOffDelay 0 in Kestrel.ini)";
    QTest::newRow("2 minutes, left off")
        << 2 << 0
        << "UPS switch-off command: S02 on COM1 (/dev/ttyS0), output off 2 minutes later "
           "(UpsOffDelay 2 in Kestrel.ini)";
}

void TestShutdownCheck::namesTheUpsReturn()
{
    QFETCH(int, offDelay);
    QFETCH(int, returnAfter);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeSettingsWithOffDelay(dir, offDelay));
    ShutdownCheckContext context;
    // The table column is an int, the context's field a 16-bit number, so the cast is spelled out;
    // the rows use 0 and 3.
    context.switchOffReturn = int16_t(returnAfter);
    const ShutdownCheck check =
        checkShutdown(dir.path(), PlatformConfig(dir.path()),
                      {true, QStringLiteral("fake power-off"), QStringLiteral("fake")}, context);
    QCOMPARE(check.lines.value(0), line);
}

void TestShutdownCheck::namesTheCloserThatWouldRun_data()
{
    QTest::addColumn<bool>("inProgramFolder");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("line"); // %D the program folder, %I the installation folder

    // Here both folders hold a closer and the program folder's is the one named, which fixes the
    // order of the search. The next rows take away the first, then both.
    QTest::newRow("the program folder's own")
        << true << true << "Application closer: %D/exit.exe found, waited for at most 40 s";
    QTest::newRow("the installed one when the program folder has none")
        << false << true << "Application closer: %I/exit.exe found, waited for at most 40 s";
    QTest::newRow("none anywhere: named where the user would put it")
        << false << false
        << "Application closer: %D/exit.exe missing; the shutdown would go on without it";
}

// A system-wide installation keeps exit.exe beside the executables, not in the user's folder.
void TestShutdownCheck::namesTheCloserThatWouldRun()
{
    QFETCH(bool, inProgramFolder);
    QFETCH(bool, installed);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QTemporaryDir installDir;
    QVERIFY(dir.isValid() && installDir.isValid());
    // The rights are set while the file is still open. They leave out writing, but the open file
    // may still write its buffered line when it closes at the end of the lambda.
    auto putCloser = [](const QTemporaryDir &where) {
        QFile file(where.filePath(QStringLiteral("exit.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    };
    if (inProgramFolder)
        putCloser(dir);
    if (installed)
        putCloser(installDir);
    // Set even when the row installs nothing there, so that the last row shows a search through
    // both folders that finds none.
    setInstallationFolder(installDir.path());
    // The empty braces stand for a power-off answer with default values; only the closer's line is
    // compared, and it does not depend on that answer.
    const ShutdownCheck check =
        checkShutdown(dir.path(), PlatformConfig::from(PlatformFile::find(dir.path())), {});

    line.replace(QStringLiteral("%D"), dir.path()).replace(QStringLiteral("%I"), installDir.path());
    QCOMPARE(check.lines.value(1), line);
}

void TestShutdownCheck::listsTheStopStagesAndWarnsWhenTheyOutlastTheBattery_data()
{
    // The text becomes fields 4 and 5 of the settings line, minutes and seconds: "3,0" is 180 s,
    // "1,30" is 90 s. This is the time the stages are measured against.
    QTest::addColumn<QByteArray>("lowBattery"); // LowBattLifeMin,LowBattLifeSec
    // An empty limit, as in "20-nfs=", writes a script without a timeout line, for which the
    // report then gives 60 s.
    QTest::addColumn<QStringList>("stages");    // NAME=LIMIT; LIMIT "-" not executable
    QTest::addColumn<QStringList>("lines");     // %S the stages' folder

    QTest::newRow("none") << QByteArray("3,0") << QStringList()
                          << QStringList{QStringLiteral("Stop stages in %S: none")};
    // Listed with 20 before 10, so that the report has to sort by name. The limits add up to 120 +
    // 30 = 150 s, within the 180 s of battery, and no warning follows.
    QTest::newRow("within the battery's last minutes")
        << QByteArray("3,0")
        << QStringList{QStringLiteral("20-nfs=30"), QStringLiteral("10-vms=120")}
        << QStringList{
               QStringLiteral(
                   "Stop stages in %S: 2, before the application closer, at most 150 s in all"),
               QStringLiteral("Stop stage 10-vms: at most 120 s"),
               QStringLiteral("Stop stage 20-nfs: at most 30 s")};
    // The stage without a limit counts 60 s: 120 + 60 = 180 s against the 90 s of battery, so the
    // warning and its advice are due.
    QTest::newRow("longer than the battery lasts after the countdown")
        << QByteArray("1,30")
        << QStringList{QStringLiteral("10-vms=120"), QStringLiteral("20-nfs=")}
        << QStringList{
               QStringLiteral(
                   "Stop stages in %S: 2, before the application closer, at most 180 s in all"),
               QStringLiteral("Stop stage 10-vms: at most 120 s"),
               QStringLiteral("Stop stage 20-nfs: at most 60 s"),
               QStringLiteral("Warning: the stop stages may take 180 s, but the battery is counted "
                              "to last 90 s once the countdown has ended (the Low Battery Life "
                              "Time): the UPS may run out before the power-off."),
               QStringLiteral("To do: lower the stages' limits (\"# timeout=SECONDS\" in their "
                              "first lines), or raise the Low Battery Life Time in the settings "
                              "dialog (LowBattLifeMin and LowBattLifeSec, fields 4 and 5 of the "
                              "line in Kestrel.ini).")};
    // A stage that cannot be run is not counted, hence "none", but it is still named, so that a
    // forgotten chmod does not go unnoticed.
    QTest::newRow("one not executable")
        << QByteArray("3,0") << QStringList{QStringLiteral("10-vms=-")}
        << QStringList{QStringLiteral("Stop stages in %S: none"),
                       QStringLiteral("Stop stage 10-vms: not executable, left out"),
                       QStringLiteral("To do: chmod +x %S/10-vms to run it, or rename it to "
                                      "10-vms.example.")};
}

void TestShutdownCheck::listsTheStopStagesAndWarnsWhenTheyOutlastTheBattery()
{
    QFETCH(QByteArray, lowBattery);
    QFETCH(QStringList, stages);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only the low battery time varies. The delay is 1 minute, which keeps the advice on short
    // delays out of the report.
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Kestrel.ini")),
                           "1,10,0," + lowBattery + ",2,30,1,1,0,\"\",0\r\n"));
    const QString folder = dir.filePath(QStringLiteral("shutdown.d"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString &stage : stages) {
        const QString name = stage.section(u'=', 0, 0);
        // Takes all that follows the first "=": "10-vms=120" gives 120, "20-nfs=" gives an empty
        // text and "10-vms=-" gives "-".
        const QString limit = stage.section(u'=', 1);
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        if (limit != QLatin1String("-") && !limit.isEmpty())
            file.write("# timeout=" + limit.toLatin1() + "\n");
        // Closing writes the script out before its rights are set and before the report reads its
        // first lines for the timeout.
        file.close();
        // A "-" leaves the execute right out and changes nothing else, so the missing right is the
        // only reason for such a stage to be left out.
        QVERIFY(file.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner |
            (limit == QLatin1String("-") ? QFile::Permissions() : QFile::ExeOwner)));
    }
    ShutdownCheckContext context;
    context.stagesFolder = folder;
    const ShutdownCheck check =
        checkShutdown(dir.path(), PlatformConfig::from(PlatformFile::find(dir.path())),
                      {true, QStringLiteral("fake power-off"), QStringLiteral("fake")}, context);

    // The lines come out grouped by filter and not in report order, so the rows list them in the
    // order of these filters. Matching is case-sensitive: "Stop stage" finds the heading and the
    // stages, but not the warning, which writes "stop stages" and has a filter of its own.
    const QStringList found = check.lines.filter(QStringLiteral("Stop stage")) +
                              check.lines.filter(QStringLiteral("stop stages may take")) +
                              check.lines.filter(QStringLiteral("the stages' limits")) +
                              check.lines.filter(QStringLiteral("chmod +x"));
    QCOMPARE(found, lines.replaceInStrings(QStringLiteral("%S"), folder));
}

// Runs the class with a core application only, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestShutdownCheck)
#include "test_shutdowncheck.moc"
