/*
 * Runs EventCommand against small shell scripts in a temporary program folder and checks what the
 * scripts were handed, what was logged and how the runs ended. A test fills an
 * EventCommand::Config, wraps it in CommandRun, passes events from eventOf() to run() and waits
 * for the ended signal, because the script runs in the background and its record file is complete
 * only then. Further tests read the [Events] section of an ini file and run the example mail
 * script on a fake sendmail. The language offset and the environment belong to the whole process,
 * so init() resets the offset and tests that set variables unset them after the run.
 */
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "integrations/EventCommand.h"
#include "platform/PlatformFile.h"

#include "support/FakeClock.h"
#include "support/LogLines.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Kind = MonitorEvent::Kind;

namespace {

// In UTC, so the clock time expected in the log, 12:00:00 in failuresAreLoggedOnceAMinute, comes
// from this constant.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// The two readings are fixed so that scripts can be checked against them: 0.0f reaches a script as
// "0" and 87.5f as "87.5". Without secondsLeft the event carries no time, which the scripts see as
// an unset variable.
MonitorEvent eventOf(Kind kind, std::optional<int> secondsLeft = std::nullopt)
{
    MonitorEvent event;
    event.kind = kind;
    event.at = kNoon;
    event.upsName = QStringLiteral("kestrel");
    event.readings[UpsReading::InputVoltage] = 0.0f;
    event.readings[UpsReading::BatteryCharge] = 87.5f;
    event.secondsLeft = secondsLeft;
    // Comes last, since the texts are made from the fields above: a countdown with 19 in
    // secondsLeft reads "shuts down in 19 s". It also uses the language of this moment, so a test
    // sets LanguageOffset before it calls eventOf().
    event.writeTexts();
    return event;
}

// Gives false as soon as opening, writing or setting the permissions fails. The owner's execute
// bit is what lets the script be started by its path, and the file is closed on return, before a
// test runs it.
bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that cannot be opened reads as empty, so a script that never wrote its record shows up as
// a failed comparison with the expected text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A command as the tests run it, its ends and the log lines it wrote kept.
struct CommandRun
{
    // Binds the command to the member clock, not to a copy, so a test can move the time with
    // run.clock.set() between runs.
    explicit CommandRun(const EventCommand::Config &config) : command(config, clock) {}

    // The order of these members matters: command takes clock when it is built, and ended connects
    // to command. They are destroyed in reverse, so clock and log are still there while the
    // command's destructor runs.
    FakeClock clock{kNoon};
    LogLines log;
    EventCommand command;
    QSignalSpy ended{&command, &EventCommand::ended};
};

} // namespace

class EventCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { module1().LanguageOffset = 0; }
    void theCommandHearsEachChosenEventInOrder();
    void theMessageIsUtf8InTheUsersLanguage();
    void aFailingCommandIsLogged_data();
    void aFailingCommandIsLogged();
    void failuresAreLoggedOnceAMinute();
    void theProgramsEndLetsARunningCommandFinish();
    void theSectionIsRead_data();
    void theSectionIsRead();
    void theExampleScriptMailsTheEvent_data();
    void theExampleScriptMailsTheEvent();
};

// The script appends one line per run, so the record shows both which events came through and
// their order. "$# $1" proves that the message arrives as one argument although it contains
// spaces.
void EventCommandTest::theCommandHearsEachChosenEventInOrder()
{
    TempProgramFolder folder;
    const QString record = folder.filePath(QStringLiteral("record"));
    const QString script = folder.filePath(QStringLiteral("record.sh"));
    // The first run takes its time, so the later events wait for it.
    QVERIFY(writeScript(script, "[ \"$KESTREL_EVENT\" = on-battery ] && sleep 0.3\n"
                                "echo \"$NOTIFYTYPE|$KESTREL_EVENT|$UPSNAME|${KESTREL_TIME_LEFT-"
                                "unset}|$KESTREL_INPUT_VOLTAGE|$KESTREL_BATTERY_CHARGE|$# $1\" "
                                ">> " +
                                    record.toUtf8() + "\n"));
    // A variable of the monitor's own is not taken for the event's.
    qputenv("KESTREL_TIME_LEFT", "999");
    EventCommand::Config config;
    config.program = script;
    QStringList unknown;
    // The list mixes a comma, a space and capitals on purpose: the three names must be understood
    // anyway, and unknown stays empty.
    config.filter = EventFilter::parse(
        QStringLiteral("on-battery, COUNTDOWN-STARTED shutdown-begun"), &unknown);
    QVERIFY(unknown.isEmpty());
    CommandRun run(config);
    // Five events go in and three come out: Online and LinkLost are not in the filter. Only the
    // countdown has seconds left, so its line says 19 where the others say "unset" instead of the
    // 999 in the test's own environment.
    for (Kind kind : {Kind::Online, Kind::OnBattery, Kind::CountdownStarted, Kind::LinkLost,
                      Kind::ShutdownBegun})
        run.command.run(
            eventOf(kind, kind == Kind::CountdownStarted ? std::optional<int>(19) : std::nullopt));
    // Checked before the event loop runs again: the first script is still asleep and the later
    // events are waiting.
    QVERIFY(run.command.busy());
    QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 3, 10000);
    qunsetenv("KESTREL_TIME_LEFT");
    QCOMPARE(readAll(record),
             QByteArray("ONBATT|on-battery|kestrel|unset|0|87.5|1 Mains power failed. The UPS "
                        "runs on its battery.\n"
                        "COUNTDOWN|countdown-started|kestrel|19|0|87.5|1 The computer shuts down "
                        "in 19 s unless mains power returns.\n"
                        "SHUTDOWN|shutdown-begun|kestrel|unset|0|87.5|1 Applications are asked "
                        "to close; then the computer powers off.\n"));
    // The second argument of ended is the exit code.
    for (const QList<QVariant> &end : run.ended)
        QCOMPARE(end.at(1).toInt(), 0);
}

void EventCommandTest::theMessageIsUtf8InTheUsersLanguage()
{
    TempProgramFolder folder;
    const QString record = folder.filePath(QStringLiteral("record"));
    const QString script = folder.filePath(QStringLiteral("record.sh"));
    // printf writes no newline at the end, so the record holds exactly the bytes of the message,
    // the bar and the title.
    QVERIFY(writeScript(script,
                        "printf '%s|%s' \"$1\" \"$KESTREL_TITLE\" > " + record.toUtf8() + "\n"));
    // Offset 1000 selects the Chinese texts. It has to be set before eventOf(), which writes them
    // into the event.
    module1().LanguageOffset = 1000;
    EventCommand::Config config;
    config.program = script;
    CommandRun run(config);
    run.command.run(eventOf(Kind::LowBattery));
    QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 10000);
    QCOMPARE(readAll(record), QByteArray("UPS电池电量低。|电池电量低"));
}

// "said" is the log line from the failure on; the test puts the script's path and the event's name
// in front of it.
void EventCommandTest::aFailingCommandIsLogged_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no program at the path
    QTest::addColumn<QString>("said");
    // What the script writes to stderr is quoted in the log line, after the exit code.
    QTest::newRow("an exit code") << QByteArray("echo 'no route to mail host' >&2\nexit 3\n")
                                  << QStringLiteral("failed: exit code 3 (it said: no route to "
                                                    "mail host)");
    // $$ is the shell's own process, so the program itself dies by the signal and leaves no exit
    // code.
    QTest::newRow("killed by a signal")
        << QByteArray("kill -SEGV $$\n") << QStringLiteral("failed: ended by a signal");
    // exec replaces the shell with sleep, so killing the program ends the sleep too and leaves no
    // child behind.
    QTest::newRow("still running at its limit")
        << QByteArray("exec sleep 30\n")
        << QStringLiteral("failed: still running at its time limit of 0.3 s, killed");
    QTest::newRow("no such program") << QByteArray() << QStringLiteral("failed: cannot be started");
}

void EventCommandTest::aFailingCommandIsLogged()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, said);
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("notify.sh"));
    if (!script.isEmpty())
        QVERIFY(writeScript(path, script));
    EventCommand::Config config;
    config.program = path;
    // Short enough for the sleeping row to end quickly; it is the 0.3 s of that row's log text.
    config.timeLimit = 300ms;
    CommandRun run(config);
    run.command.run(eventOf(Kind::OnBattery));
    QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 10000);
    // The row whose script starts with echo exits with 3. The signal, the time limit and the
    // missing program have no exit code of their own and are reported as -1.
    QCOMPARE(run.ended.at(0).at(1).toInt(), script.startsWith("echo") ? 3 : -1);
    QCOMPARE(run.log.lines.size(), 1);
    QVERIFY2(run.log.lines[0].startsWith(
                 QStringLiteral("Event command %1 for on-battery %2").arg(path, said)),
             qPrintable(run.log.lines[0]));
    // The next event runs it again: one failure does not stop the run.command.
    run.command.run(eventOf(Kind::MainsBack));
    // A second ended signal is the proof that the command was tried again, even in the row where
    // there is no program to start.
    QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 2, 10000);
}

void EventCommandTest::failuresAreLoggedOnceAMinute()
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("notify.sh"));
    QVERIFY(writeScript(path, "exit 1\n"));
    EventCommand::Config config;
    config.program = path;
    CommandRun run(config);
    // Moves the fake clock, runs the command once and waits in real time for it to end. The wait
    // does not advance the fake clock, so the seconds between failures are exactly those given
    // here.
    const auto runAt = [&](int second) {
        run.clock.set(kNoon.addSecs(second));
        run.command.run(eventOf(Kind::OnBattery));
        return QTest::qWaitFor([&] { return !run.command.busy(); }, 10000);
    };
    QVERIFY(runAt(0));
    QVERIFY(runAt(20));
    QVERIFY(runAt(59));
    // The failure at 0 s is logged; those at 20 s and 59 s fall within the same minute and are
    // just counted.
    QCOMPARE(run.log.lines.size(), 1);
    QVERIFY(runAt(60));
    QCOMPARE(run.log.lines.size(), 2);
    // At 60 s the minute is over: the new line gives the 2 failures held back and the time of the
    // last one logged, 12:00:00.
    QVERIFY2(
        run.log.lines[1].endsWith(QStringLiteral("(2 more failure(s) not logged since 12:00:00)")),
        qPrintable(run.log.lines[1]));
    // Holding back log lines does not hold back the signal: four runs, four ends.
    QCOMPARE(run.ended.size(), 4);
}

void EventCommandTest::theProgramsEndLetsARunningCommandFinish()
{
    TempProgramFolder folder;
    const QString record = folder.filePath(QStringLiteral("record"));
    const QString path = folder.filePath(QStringLiteral("notify.sh"));
    // The mail of the shutdown, still being sent as the run ends with the machine.
    QVERIFY(writeScript(path, "sleep 0.3\necho \"$KESTREL_EVENT\" >> " + record.toUtf8() + "\n"));
    EventCommand::Config config;
    config.program = path;
    // Clock and log stand outside the block, because the command uses both in its destructor.
    FakeClock clock(kNoon);
    LogLines log;
    {
        // The closing brace of this block destroys the command while its first script still
        // sleeps; that is the moment under test.
        EventCommand command(config, clock);
        command.run(eventOf(Kind::ShutdownBegun));
        command.run(eventOf(Kind::LinkLost));
        QVERIFY(command.busy());
    }
    // The line is there although the script sleeps before writing it, so the destructor waited for
    // the running script. The LinkLost event behind it was dropped, and the log counts it as 1
    // event.
    QCOMPARE(readAll(record), QByteArray("shutdown-begun\n"));
    QCOMPARE(
        log.lines,
        QStringList{
            QStringLiteral("Event command %1 not run for 1 event(s): the program ends").arg(path)});
}

void EventCommandTest::theSectionIsRead_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<QString>("problem"); // what the problem says, in part; empty: none

    // Without an On= line the filter holds all events, so most rows expect this list.
    const QStringList all = MonitorEvent::allNames();
    // With no Command= the section is off, yet the other settings still have their defaults: all
    // events and 30 s.
    QTest::newRow("none") << QByteArray() << false << all << 30 << QString();
    QTest::newRow("a command for every event")
        << QByteArray("Command=notify.sh\r\n") << true << all << 30 << QString();
    QTest::newRow("a list and a limit")
        << QByteArray("Command=notify.sh\r\nOn=on-battery,Low-Battery  shutdown-begun\r\n"
                      "TimeLimit=5\r\n")
        << true
        << QStringList{QStringLiteral("on-battery"), QStringLiteral("low-battery"),
                       QStringLiteral("shutdown-begun")}
        << 5 << QString();
    // ONBATT is the notify type of on-battery, not its name. The unknown word is reported and the
    // known one still counts.
    QTest::newRow("names it does not know")
        << QByteArray("Command=notify.sh\r\nOn=ONBATT,on-battery\r\n") << true
        << QStringList{QStringLiteral("on-battery")} << 30
        << QStringLiteral("On= names no such event: ONBATT (the events: online, on-battery,");
    // 0 is below the smallest limit of 1 second, so the default of 30 s stays in force and the
    // command remains enabled.
    QTest::newRow("a limit that is no number of seconds")
        << QByteArray("Command=notify.sh\r\nTimeLimit=0\r\n") << true << all << 30
        << QStringLiteral("TimeLimit=0 is not 1 to 3600 seconds: 30 s it is");
    // A missing program is reported as a problem but does not switch the section off.
    QTest::newRow("a command that is not there")
        << QByteArray("Command=/nonexistent/notify\r\n") << true << all << 30
        << QStringLiteral("Command=/nonexistent/notify is not an executable file");
}

void EventCommandTest::theSectionIsRead()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, enabled);
    QFETCH(QStringList, chosen);
    QFETCH(int, limitSeconds);
    QFETCH(QString, problem);
    TempProgramFolder folder;
    QVERIFY(writeScript(folder.filePath(QStringLiteral("notify.sh")), "exit 0\n"));
    QFile ini(folder.filePath(QStringLiteral("platform.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The row's text goes in last, so its lines belong to [Events]; the empty row leaves that
    // section without entries.
    ini.write("[Ports]\r\nCOM1=/dev/null\r\n[Events]\r\n" + section);
    ini.close();
    const EventCommand::Config config =
        EventCommand::Config::from(PlatformFile::find(programFolder()));
    QCOMPARE(config.enabled(), enabled);
    // The ini names just notify.sh, and the path expected is the one in the program folder: a
    // relative command is looked up there.
    if (enabled && !section.contains("/nonexistent"))
        QCOMPARE(config.program, folder.filePath(QStringLiteral("notify.sh")));
    QStringList on;
    // Rebuilds the chosen names in the order of allNames(), so a row must list its names in that
    // order, whatever order On= has.
    for (const QString &name : MonitorEvent::allNames())
        if (config.filter.contains(*MonitorEvent::kindNamed(name)))
            on << name;
    QCOMPARE(on, chosen);
    QCOMPARE(config.timeLimit, std::chrono::milliseconds(std::chrono::seconds(limitSeconds)));
    // An empty text is contained in any string, so the rows without a problem need an exact
    // comparison.
    if (problem.isEmpty())
        QCOMPARE(config.problem, QString());
    else
        QVERIFY2(config.problem.contains(problem), qPrintable(config.problem));
}

void EventCommandTest::theExampleScriptMailsTheEvent_data()
{
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<bool>("sendmail"); // false: the machine has none
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << 0 << true << QStringLiteral("On battery")
                             << QStringLiteral("Mains power failed. The UPS runs on its battery.");
    QTest::newRow("Chinese") << 1000 << true << QString::fromUtf8("电池供电")
                             << QString::fromUtf8("市电中断，UPS正在使用电池供电。");
    // Subject and message stay empty, since the test returns before it looks at a mail.
    QTest::newRow("no sendmail") << 0 << false << QString() << QString();
}

// The package's example command, run as the monitor runs it, on a sendmail that records the
// mail it is given.
void EventCommandTest::theExampleScriptMailsTheEvent()
{
    QFETCH(int, languageOffset);
    QFETCH(bool, sendmail);
    QFETCH(QString, subject);
    QFETCH(QString, message);
    TempProgramFolder folder;
    const QString mail = folder.filePath(QStringLiteral("mail"));
    const QString fake = folder.filePath(QStringLiteral("sendmail"));
    // The fake writes its arguments to a file named after itself, sendmail.args, and its input,
    // the mail, to another.
    QVERIFY(writeScript(fake, "echo \"$*\" > \"$0.args\"\ncat > " + mail.toUtf8() + "\n"));
    qputenv("SENDMAIL", sendmail ? QFile::encodeName(fake) : "/nonexistent/sendmail");
    qputenv("KESTREL_MAIL_TO", "ops@example.org");
    module1().LanguageOffset = int16_t(languageOffset);
    EventCommand::Config config;
    config.program = QStringLiteral(KESTREL_EVENT_MAIL);
    CommandRun run(config);
    run.command.run(eventOf(Kind::OnBattery));
    QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 10000);
    qunsetenv("SENDMAIL");
    qunsetenv("KESTREL_MAIL_TO");
    // Without a sendmail the script has to fail with exit code 1 and say why on stderr, which then
    // shows up in the log line.
    if (!sendmail) {
        QCOMPARE(run.ended.at(0).at(1).toInt(), 1);
        QVERIFY2(run.log.lines.size() == 1 &&
                     run.log.lines[0].contains(QStringLiteral(
                         "(it said: no sendmail on this machine (/nonexistent/sendmail): "
                         "on-battery not mailed)")),
                 qPrintable(run.log.lines.join(u'\n')));
        return;
    }
    QCOMPARE(run.ended.at(0).at(1).toInt(), 0);
    QCOMPARE(readAll(fake + QStringLiteral(".args")), QByteArray("-t -oi\n"));
    const QString text = QString::fromUtf8(readAll(mail));
    const QStringList lines = text.split(u'\n');
    // Guards the access to lines[0] and lines[1] below.
    QVERIFY2(lines.size() > 8, qPrintable(text));
    QCOMPARE(lines[0], QStringLiteral("To: ops@example.org"));
    // The subject in the user's language, encoded for a header.
    QVERIFY2(lines[1].startsWith(u"Subject: =?UTF-8?B?") && lines[1].endsWith(u"?="),
             qPrintable(lines[1]));
    // 19 is the length of "Subject: " (9) plus "=?UTF-8?B?" (10); chopped(2) removes the closing
    // "?=". What is left is the Base64 text.
    const QString decoded =
        QString::fromUtf8(QByteArray::fromBase64(lines[1].mid(19).chopped(2).toLatin1()));
    // The part between "@" and "]" is left unchecked; the subject must follow it to the very end.
    QVERIFY2(decoded.startsWith(u"[kestrel@") && decoded.endsWith(QStringLiteral("] ") + subject),
             qPrintable(decoded));
    QVERIFY2(text.contains(u"Content-Type: text/plain; charset=UTF-8\n"), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n\n") + message + QStringLiteral("\n\n")),
             qPrintable(text));
    QVERIFY2(text.contains(u"\nEvent: on-battery (ONBATT)\n"), qPrintable(text));
    QVERIFY2(text.contains(u"\nInput: 0 V\nBattery: 87.5 %\n"), qPrintable(text));
    // The event was made without secondsLeft, so the mail must leave that line out instead of
    // showing an empty value.
    QVERIFY2(!text.contains(u"Time left"), qPrintable(text));
}

// No display is needed, but the application object is: its event loop delivers the ends of the
// processes.
QTEST_GUILESS_MAIN(EventCommandTest)
#include "test_eventcommand.moc"
