#include "closer/CloserMain.h"

#include "closer/AppCloser.h"
#include "closer/SaverAppRecord.h"
#include "closer/XcbWindowSystem.h"

#include "platform/Clock.h"
#include "platform/CloserReport.h"
#include "platform/PlatformConfig.h"
#include "platform/PrivateProfile.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "exit.exe: %s\n", qPrintable(text));
}

QString describe(const TopLevelWindow &window)
{
    return QStringLiteral("0x%1 \"%2\"").arg(window.id, 0, 16).arg(window.title);
}

// The monitor logs and announces what we could not close; it reads our standard output.
void reportStillOpen(const AppCloser::Outcome &outcome)
{
    for (const QList<TopLevelWindow> *windows : {&outcome.stillOpen, &outcome.leftAlone}) {
        for (const TopLevelWindow &window : *windows) {
            const QByteArray line = CloserReport::stillOpenLine(window.title);
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
    }
    std::fflush(stdout);
}

} // namespace

int closerMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A monitor that has gone (the power-off came first) must not end us before the record
    // is written.
    std::signal(SIGPIPE, SIG_IGN);
    // The program folder is the monitor's, else where we lie; its platform.ini (else the one
    // installed beside us) names the Windows folder.
    const QString installed = QCoreApplication::applicationDirPath();
    QString folder = qEnvironmentVariable("KESTREL_PROGRAM_FOLDER");
    if (folder.isEmpty())
        folder = installed;
    const PlatformConfig platform = PlatformConfig::from(PlatformFile::find(folder, installed));
    PrivateProfile::setWindowsFolder(platform.windowsFolder());

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        say(QStringLiteral("no X display (DISPLAY is not set); nothing to close"));
        return 0;
    }
    QString error;
    const std::unique_ptr<XcbWindowSystem> windows = XcbWindowSystem::connect(&error);
    if (!windows) {
        say(error + QStringLiteral("; nothing to close"));
        return 0;
    }

    // As long as the monitor waits for us, less the time to write the record and end: the
    // power goes only after we end, and an editor asking "Save changes?" may get its answer.
    AppCloser closer(*windows, wallClock(), ::getppid());
    const AppCloser::Outcome outcome =
        closer.run(CloserReport::closerWait(qgetenv(CloserReport::WaitVariable)),
                   [](const QList<TopLevelWindow> &waitingFor) {
                       QStringList titles;
                       for (const TopLevelWindow &window : waitingFor)
                           titles.append(window.title);
                       const QByteArray line = CloserReport::waitingLine(titles);
                       std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                       std::fflush(stdout);
                   });
    for (const TopLevelWindow &window : outcome.leftAlone)
        say(QStringLiteral("left open, no window manager and no WM_DELETE_WINDOW: %1")
                .arg(describe(window)));
    if (outcome.asked.isEmpty()) {
        say(QStringLiteral("no application windows to close; nothing recorded"));
        reportStillOpen(outcome);
        return 0;
    }
    for (const TopLevelWindow &window : outcome.stillOpen)
        say(QStringLiteral("still open after %1 s: %2")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(outcome.waited).count())
                .arg(describe(window)));
    say(QStringLiteral("asked %1 window(s) to close %2; %3 closed, %4 still open")
            .arg(outcome.asked.size())
            .arg(windows->managerCloses() ? QStringLiteral("through the window manager")
                                          : QStringLiteral("with WM_DELETE_WINDOW"))
            .arg(outcome.closed.size())
            .arg(outcome.stillOpen.size()));

    const QString path = PrivateProfile::resolvedPath(SaverAppRecord::kFileName);
    const bool recorded =
        QDir().mkpath(PrivateProfile::windowsFolder()) &&
        SaverAppRecord::write(outcome.closed, outcome.stillOpen + outcome.leftAlone);
    reportStillOpen(outcome);
    if (!recorded) {
        say(QStringLiteral("cannot write the record to %1").arg(path));
        return 1;
    }
    say(QStringLiteral("recorded %1 closed application(s) in %2")
            .arg(outcome.closed.size())
            .arg(path));
    return 0;
}
