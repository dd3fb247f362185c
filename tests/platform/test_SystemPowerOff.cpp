/*
 * Tests SystemPowerOff on both of its routes: the [Shutdown] Command of platform.ini, and logind
 * when no command is configured. Folder puts scripts and platform.ini into a temporary directory,
 * and FakeLogind records its calls, so that a test can show which route was taken. requestAndWait
 * and checkAndWait run the event loop until the signal with the answer arrives and hand it back as
 * a return value. The commands are real processes, so their exit codes and signals come from the
 * system.
 */
#include "platform/LogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

// logind as the test wants it to answer, at once; counts the calls.
class FakeLogind final : public LogindClient
{
public:
    // The signal is emitted inside the call, so a directly connected receiver has the answer
    // before canPowerOff returns. Code under test must therefore be ready for the answer before it
    // asks.
    void canPowerOff() override
    {
        ++canPowerOffCalls;
        emit canPowerOffAnswered(canPowerOffReply);
    }
    void powerOff(bool interactive) override
    {
        powerOffCalls << interactive;
        emit powerOffAnswered(powerOffReply);
    }

    // The sleeps are logind's alone; their tests talk to a fake logind on a bus.
    void canSleep(ShutdownAction) override {}
    void sleep(ShutdownAction, bool) override {}

    // The parts of a reply are, in order, whether the call succeeded, the word logind answered and
    // the error text. Tests overwrite the replies before they ask.
    Reply canPowerOffReply{true, QStringLiteral("yes"), {}};
    Reply powerOffReply{true, {}, {}};
    int canPowerOffCalls = 0;
    QList<bool> powerOffCalls; // the interactive flag of each call
};

// The one answer of a power-off request; `duringTheCall` says whether it came before the request
// returned.
struct Answered
{
    std::optional<PowerOff::Result> result;
    bool duringTheCall = false;
    int answers = 0;
};

// Sends one request and gathers what comes back. After 15 seconds without an answer `result` is
// still unset, so callers check it before they look inside.
Answered requestAndWait(PowerOff &powerOff)
{
    Answered answered;
    // Connected before the request is made, because an answer emitted during the call would
    // otherwise be missed.
    QObject::connect(&powerOff, &PowerOff::powerOffAnswered, &powerOff,
                     [&](const PowerOff::Result &result) {
                         answered.result = result;
                         ++answered.answers;
                     });
    powerOff.requestPowerOff();
    // Read before the event loop runs again, so it is true only if the answer came from within
    // requestPowerOff itself.
    answered.duringTheCall = answered.result.has_value();
    // The extra 20 ms after the first answer give a wrongly repeated one time to arrive; without
    // them the callers' check that `answers` is 1 would prove little.
    if (QTest::qWaitFor([&] { return answered.result.has_value(); }, 15000))
        QTest::qWait(20);
    return answered;
}

// Works as requestAndWait does, but a timeout is not reported here: the caller gets a default
// Availability and finds the difference in its own comparisons.
PowerOff::Availability checkAndWait(PowerOff &powerOff)
{
    std::optional<PowerOff::Availability> found;
    QObject::connect(&powerOff, &PowerOff::availabilityFound, &powerOff,
                     [&](const PowerOff::Availability &availability) { found = availability; });
    powerOff.checkAvailability();
    return QTest::qWaitFor([&] { return found.has_value(); }, 15000) ? *found
                                                                     : PowerOff::Availability{};
}

class Folder
{
public:
    bool isValid() const { return m_dir.isValid(); }
    // Without a name this is the folder itself, which config passes on as the place to look for
    // platform.ini.
    QString path(const QString &name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }

    QString writeScript(const QString &name, const QByteArray &body, bool executable = true)
    {
        return writeShellScript(path(name), body, executable);
    }

    // platform.ini with this [Shutdown] Command, or none.
    PlatformConfig config(const QString &commandLine) const
    {
        // A null command line writes no file at all, which is how the logind tests get a
        // configuration without a command.
        if (!commandLine.isNull()) {
            // The file lives in this inner block so that it is closed, and its bytes flushed,
            // before PlatformConfig reads it below.
            QFile file(path(QStringLiteral("platform.ini")));
            if (file.open(QIODevice::WriteOnly))
                file.write("[Shutdown]\r\nCommand=" + commandLine.toUtf8() + "\r\n");
        }
        return PlatformConfig::from(PlatformFile::find(path()));
    }

    QByteArray read(const QString &name) const { return readFileBytes(path(name)); }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestSystemPowerOff : public QObject
{
    Q_OBJECT

private slots:
    void commandRunsOnceWithItsWords()
    {
        Folder folder;
        QVERIFY(folder.isValid());
        // Each call appends its arguments, one bracketed word each, as one line.
        folder.writeScript(QStringLiteral("record power-off"),
                           "line=\"$(printf '[%s]' \"$@\")\"\nprintf '%s\\n' \"$line\" >> \"" +
                               folder.path(QStringLiteral("calls")).toUtf8() + "\"\n");
        FakeLogind logind;
        // The script's name holds a space, so its path is quoted. Single quotes make `ups low` one
        // word and the backslash does the same for `a b`, so five arguments are expected after the
        // program: --reason, ups low, a b, $HOME and a lone semicolon.
        SystemPowerOff powerOff(
            folder.config(QStringLiteral("\"%1\" --reason 'ups low' a\\ b $HOME ;")
                              .arg(folder.path(QStringLiteral("record power-off")))),
            logind);

        const Answered answered = requestAndWait(powerOff);

        QVERIFY(answered.result);
        QVERIFY2(answered.result->ok, qPrintable(answered.result->error));
        // The command's end is waited for in the event loop, not in the call.
        QVERIFY(!answered.duringTheCall);
        QCOMPARE(answered.answers, 1);
        // No shell: no variable expansion, no command separator.
        QCOMPARE(folder.read(QStringLiteral("calls")),
                 QByteArray("[--reason][ups low][a b][$HOME][;]\n"));
        QCOMPARE(logind.canPowerOffCalls, 0);
        QCOMPARE(logind.powerOffCalls, QList<bool>());
    }

    void commandOutcomes_data()
    {
        QTest::addColumn<QString>("commandLine"); // %1: the folder
        QTest::addColumn<QString>("script");      // written as %1/power-off when not empty
        QTest::addColumn<bool>("executable");
        // `ok` and `error` are the outcome of the request, while `allowed` and `detail` are that
        // of the check made before it. The two may disagree, as for a command that exists but
        // fails when run.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("detail");

        QTest::newRow("succeeds") << "%1/power-off -h now"
                                  << "exit 0" << true << true << "" << true
                                  << "%1/power-off exists and is executable";
        // The folder that holds `true` differs between systems, so only the end of its path is
        // expected.
        QTest::newRow("found in PATH")
            << "true --poweroff"
            << "" << true << true << "" << true << "/true exists and is executable";
        // The check still allows this command: it looks at the file and does not run it, so the
        // exit code shows up only in the request.
        QTest::newRow("exits non-zero")
            << "%1/power-off"
            << "exit 3" << true << false << "%1/power-off exited with code 3" << true
            << "%1/power-off exists and is executable";
        // `$$` is the script's own shell, which kills itself; a death by signal has no exit code
        // and is reported as a crash.
        QTest::newRow("killed by a signal")
            << "%1/power-off"
            << "kill -9 $$" << true << false << "%1/power-off crashed" << true << "";
        QTest::newRow("missing") << "%1/power-off"
                                 << "" << true << false << "%1/power-off does not exist" << false
                                 << "%1/power-off does not exist";
        QTest::newRow("not in PATH")
            << "kestrel-no-such-power-off now"
            << "" << true << false << "kestrel-no-such-power-off is not found in PATH" << false
            << "kestrel-no-such-power-off is not found in PATH";
        QTest::newRow("not executable")
            << "%1/power-off"
            << "exit 0" << false << false << "%1/power-off is not executable" << false
            << "%1/power-off is not executable";
        // Directories normally carry the execute bit as permission to enter them, so the bit alone
        // must not make one count as a program.
        QTest::newRow("a folder") << "%1"
                                  << "" << true << false << "%1 is not executable" << false
                                  << "%1 is not executable";
        // The script is there and executable, so the failure can only come from splitting the
        // line, and both the check and the request must report it.
        QTest::newRow("unclosed quote")
            << "%1/power-off 'now"
            << "exit 0" << true << false << "cannot be split" << false << "cannot be split";
    }

    void commandOutcomes()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, script);
        QFETCH(bool, executable);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(bool, allowed);
        QFETCH(QString, detail);
        Folder folder;
        QVERIFY(folder.isValid());
        if (!script.isEmpty())
            folder.writeScript(QStringLiteral("power-off"), script.toUtf8(), executable);
        const QString dir = folder.path();
        // Takes a copy because QString::replace changes its text in place. QString::arg would warn
        // about rows that have no %1, such as the PATH ones.
        const auto in = [&dir](QString text) { return text.replace(QStringLiteral("%1"), dir); };
        FakeLogind logind;
        SystemPowerOff powerOff(folder.config(in(commandLine)), logind);

        const PowerOff::Availability availability = checkAndWait(powerOff);
        QCOMPARE(availability.allowed, allowed);
        QVERIFY2(availability.detail.contains(in(detail)), qPrintable(availability.detail));
        // The path text must show the command line as configured, arguments included, even when
        // the command cannot be run.
        QVERIFY2(availability.path.contains(in(commandLine)), qPrintable(availability.path));

        const Answered answered = requestAndWait(powerOff);
        QVERIFY(answered.result);
        QCOMPARE(answered.answers, 1);
        QCOMPARE(answered.result->ok, ok);
        if (!ok)
            QVERIFY2(answered.result->error.contains(in(error)),
                     qPrintable(answered.result->error));
        QCOMPARE(logind.canPowerOffCalls, 0);
        QCOMPARE(logind.powerOffCalls, QList<bool>());
    }

    void slowCommandIsTakenAsAcceptedAndLeftRunning()
    {
        Folder folder;
        QVERIFY(folder.isValid());
        // `exec` lets sleep take over the shell's process, so the number written to power-off.pid
        // is that of sleep itself. Without it the SIGTERM below would end the shell and leave
        // sleep running.
        folder.writeScript(QStringLiteral("power-off"), "echo $$ > \"$0.pid\"\nexec sleep 600\n");
        FakeLogind logind;
        // The 50 ms limit runs out long before the 600 seconds of sleep, so the answer has to come
        // while the command is still running. The pointer allows the object to be destroyed in
        // mid-test.
        auto powerOff = std::make_unique<SystemPowerOff>(
            folder.config(folder.path(QStringLiteral("power-off"))), logind, 50ms);

        const Answered answered = requestAndWait(*powerOff);
        // Destroyed before the process is looked at, because a QProcess that goes away with its
        // child still running kills it. The command has to outlive the object that started it.
        powerOff.reset();

        QVERIFY(answered.result);
        QVERIFY2(answered.result->ok, qPrintable(answered.result->error));
        QCOMPARE(answered.answers, 1);
        // The answer may come before the script has got as far as writing its number, hence the
        // wait.
        QTRY_VERIFY(QFile::exists(folder.path(QStringLiteral("power-off.pid"))));
        const pid_t pid = folder.read(QStringLiteral("power-off.pid")).trimmed().toInt();
        // toInt gives 0 for text that is no number, and kill with 0 would signal the test's own
        // process group.
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only reports whether the process exists.
        QCOMPARE(::kill(pid, 0), 0);
        ::kill(pid, SIGTERM);
        // A process that has ended but is not yet reaped still answers to signal 0, so its
        // disappearance can take a moment.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
    }

    void logindPowerOff_data()
    {
        QTest::addColumn<bool>("replyOk");
        QTest::addColumn<QString>("replyError");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << true << ""
                                  << "";
        // The text from the reply is passed on unchanged behind a `logind: ` prefix, which tells
        // the user which route failed.
        QTest::newRow("refused")
            << false << "Access denied (org.freedesktop.DBus.Error.AccessDenied)"
            << "logind: Access denied (org.freedesktop.DBus.Error.AccessDenied)";
    }

    void logindPowerOff()
    {
        QFETCH(bool, replyOk);
        QFETCH(QString, replyError);
        QFETCH(QString, error);
        Folder folder;
        QVERIFY(folder.isValid());
        FakeLogind logind;
        logind.powerOffReply = {replyOk, {}, replyError};
        SystemPowerOff powerOff(folder.config(QString()), logind);

        const Answered answered = requestAndWait(powerOff);

        QVERIFY(answered.result);
        QCOMPARE(answered.answers, 1);
        QCOMPARE(answered.result->ok, replyOk);
        QCOMPARE(answered.result->error, error);
        // Never interactive: nobody is there to type a password during a power failure.
        QCOMPARE(logind.powerOffCalls, QList<bool>{false});
    }

    void logindCheck_data()
    {
        QTest::addColumn<bool>("replyOk");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("detail");
        QTest::newRow("yes") << true << "yes" << true << "CanPowerOff: yes";
        // The expected texts here stop partway through the explanation, because the test compares
        // only the start of the detail.
        QTest::newRow("challenge") << true << "challenge" << false
                                   << "CanPowerOff: challenge (the system would ask for a password";
        QTest::newRow("no") << true << "no" << false << "CanPowerOff: no (this user may not";
        QTest::newRow("na") << true << "na" << false
                            << "CanPowerOff: na (power-off is not available";
        // A word outside the known set counts as a refusal, so only a plain `yes` allows the
        // power-off.
        QTest::newRow("unknown answer") << true << "maybe" << false << "CanPowerOff: maybe (";
        QTest::newRow("no bus") << false << "" << false << "CanPowerOff failed: no system D-Bus";
    }

    void logindCheck()
    {
        QFETCH(bool, replyOk);
        QFETCH(QString, value);
        QFETCH(bool, allowed);
        QFETCH(QString, detail);
        Folder folder;
        QVERIFY(folder.isValid());
        FakeLogind logind;
        logind.canPowerOffReply = {replyOk, value,
                                   replyOk ? QString() : QStringLiteral("no system D-Bus")};
        SystemPowerOff powerOff(folder.config(QString()), logind);

        const PowerOff::Availability availability = checkAndWait(powerOff);

        QCOMPARE(availability.allowed, allowed);
        QVERIFY2(availability.detail.startsWith(detail), qPrintable(availability.detail));
        QVERIFY(availability.path.contains(QStringLiteral("logind")));
        // The check may ask logind but must not set off a power-off.
        QCOMPARE(logind.powerOffCalls, QList<bool>());
    }
};

QTEST_GUILESS_MAIN(TestSystemPowerOff)
#include "test_SystemPowerOff.moc"
