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

const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

MonitorEvent eventOf(Kind kind, std::optional<int> secondsLeft = std::nullopt)
{
    MonitorEvent event;
    event.kind = kind;
    event.at = kNoon;
    event.upsName = QStringLiteral("kestrel");
    event.readings[UpsReading::InputVoltage] = 0.0f;
    event.readings[UpsReading::BatteryCharge] = 87.5f;
    event.secondsLeft = secondsLeft;
    event.writeTexts();
    return event;
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    void theSectionIsRead_data();
    void theSectionIsRead();
};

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
    config.filter = EventFilter::parse(
        QStringLiteral("on-battery, COUNTDOWN-STARTED shutdown-begun"), &unknown);
    QVERIFY(unknown.isEmpty());
    FakeClock clock(kNoon);
    EventCommand command(config, clock);
    QSignalSpy ended(&command, &EventCommand::ended);
    for (Kind kind : {Kind::Online, Kind::OnBattery, Kind::CountdownStarted, Kind::LinkLost,
                      Kind::ShutdownBegun})
        command.run(
            eventOf(kind, kind == Kind::CountdownStarted ? std::optional<int>(19) : std::nullopt));
    QVERIFY(command.busy());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 10000);
    qunsetenv("KESTREL_TIME_LEFT");
    QCOMPARE(readAll(record),
             QByteArray("ONBATT|on-battery|kestrel|unset|0|87.5|1 Mains power failed. The UPS "
                        "runs on its battery.\n"
                        "COUNTDOWN|countdown-started|kestrel|19|0|87.5|1 The computer shuts down "
                        "in 19 s unless mains power returns.\n"
                        "SHUTDOWN|shutdown-begun|kestrel|unset|0|87.5|1 Applications are asked "
                        "to close; then the computer powers off.\n"));
    for (const QList<QVariant> &run : ended)
        QCOMPARE(run.at(1).toInt(), 0);
}

void EventCommandTest::theMessageIsUtf8InTheUsersLanguage()
{
    TempProgramFolder folder;
    const QString record = folder.filePath(QStringLiteral("record"));
    const QString script = folder.filePath(QStringLiteral("record.sh"));
    QVERIFY(writeScript(script,
                        "printf '%s|%s' \"$1\" \"$KESTREL_TITLE\" > " + record.toUtf8() + "\n"));
    module1().LanguageOffset = 1000;
    EventCommand::Config config;
    config.program = script;
    FakeClock clock(kNoon);
    EventCommand command(config, clock);
    QSignalSpy ended(&command, &EventCommand::ended);
    command.run(eventOf(Kind::LowBattery));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    QCOMPARE(readAll(record), QByteArray("UPS电池电量低。|电池电量低"));
}

void EventCommandTest::aFailingCommandIsLogged_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no program at the path
    QTest::addColumn<QString>("said");
    QTest::newRow("an exit code") << QByteArray("echo 'no route to mail host' >&2\nexit 3\n")
                                  << QStringLiteral("failed: exit code 3 (it said: no route to "
                                                    "mail host)");
    QTest::newRow("killed by a signal")
        << QByteArray("kill -SEGV $$\n") << QStringLiteral("failed: ended by a signal");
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
    config.timeLimit = 300ms;
    FakeClock clock(kNoon);
    LogLines log;
    EventCommand command(config, clock);
    QSignalSpy ended(&command, &EventCommand::ended);
    command.run(eventOf(Kind::OnBattery));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    QCOMPARE(ended.at(0).at(1).toInt(), script.startsWith("echo") ? 3 : -1);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(
                 QStringLiteral("Event command %1 for on-battery %2").arg(path, said)),
             qPrintable(log.lines[0]));
    // The next event runs it again: one failure does not stop the command.
    command.run(eventOf(Kind::MainsBack));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
}

void EventCommandTest::failuresAreLoggedOnceAMinute()
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("notify.sh"));
    QVERIFY(writeScript(path, "exit 1\n"));
    EventCommand::Config config;
    config.program = path;
    FakeClock clock(kNoon);
    LogLines log;
    EventCommand command(config, clock);
    QSignalSpy ended(&command, &EventCommand::ended);
    const auto runAt = [&](int second) {
        clock.set(kNoon.addSecs(second));
        command.run(eventOf(Kind::OnBattery));
        return QTest::qWaitFor([&] { return !command.busy(); }, 10000);
    };
    QVERIFY(runAt(0));
    QVERIFY(runAt(20));
    QVERIFY(runAt(59));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(runAt(60));
    QCOMPARE(log.lines.size(), 2);
    QVERIFY2(log.lines[1].endsWith(QStringLiteral("(2 more failure(s) not logged since 12:00:00)")),
             qPrintable(log.lines[1]));
    QCOMPARE(ended.size(), 4);
}

void EventCommandTest::theSectionIsRead_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<QString>("problem"); // what the problem says, in part; empty: none

    const QStringList all = MonitorEvent::allNames();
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
    QTest::newRow("names it does not know")
        << QByteArray("Command=notify.sh\r\nOn=ONBATT,on-battery\r\n") << true
        << QStringList{QStringLiteral("on-battery")} << 30
        << QStringLiteral("On= names no such event: ONBATT (the events: online, on-battery,");
    QTest::newRow("a limit that is no number of seconds")
        << QByteArray("Command=notify.sh\r\nTimeLimit=0\r\n") << true << all << 30
        << QStringLiteral("TimeLimit=0 is not 1 to 3600 seconds: 30 s it is");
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
    ini.write("[Ports]\r\nCOM1=/dev/null\r\n[Events]\r\n" + section);
    ini.close();
    const EventCommand::Config config =
        EventCommand::Config::from(PlatformFile::find(programFolder()));
    QCOMPARE(config.enabled(), enabled);
    if (enabled && !section.contains("/nonexistent"))
        QCOMPARE(config.program, folder.filePath(QStringLiteral("notify.sh")));
    QStringList on;
    for (const QString &name : MonitorEvent::allNames())
        if (config.filter.contains(*MonitorEvent::kindNamed(name)))
            on << name;
    QCOMPARE(on, chosen);
    QCOMPARE(config.timeLimit, std::chrono::milliseconds(std::chrono::seconds(limitSeconds)));
    if (problem.isEmpty())
        QCOMPARE(config.problem, QString());
    else
        QVERIFY2(config.problem.contains(problem), qPrintable(config.problem));
}

QTEST_GUILESS_MAIN(EventCommandTest)
#include "test_eventcommand.moc"
