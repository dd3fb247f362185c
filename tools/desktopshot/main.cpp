// desktopshot history OUT.png LANG   the History window over a day with a mains failure
// desktopshot tray OUT.png LANG      the tray menu
// desktopshot notify LANG            sends "mains failed" to the session's notification
//                                     service and waits for its answer
// desktopshot notify-waiting LANG    the same for the shutdown's notice while the closer
//                                     waits for an editor
// LANG: 0 English, 1 Chinese. Everything is made in a temporary folder.
#include "common/Module1.h"
#include "desktop/AutostartEntry.h"
#include "desktop/FreedesktopNotifier.h"
#include "desktop/PowerNotices.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "platform/Clock.h"
#include "records/EventLog.h"
#include "ui/TrayIcon.h"
#include "ui/frmHistory.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

class ManualClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    QDateTime m_now;
};

int history(const QString &out)
{
    QTemporaryDir dir;
    ManualClock clock;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    const QString db = dir.filePath(HistoryDatabase::fileName());
    {
        HistoryRecorder recorder(db, HistoryConfig{}, clock);
        // A day of readings with a mains failure of 40 minutes in the afternoon. No monitor ran
        // for the 7 minutes before it, nor for an hour and a half in the night.
        for (int s = 0; s < 86400; s += 10) {
            if ((s >= 7 * 3600 - 420 && s < 7 * 3600 + 10) ||
                (s >= 18 * 3600 && s < 19 * 3600 + 1800))
                continue;
            clock.m_now = start.addSecs(s);
            const bool failed = s >= 7 * 3600 && s < 7 * 3600 + 2400;
            const double wave = std::sin(s / 5400.0);
            const double load = 38 + 12 * std::sin(s / 9000.0) + (s % 70) / 20.0;
            const double battery = failed ? 100 - (s - 7 * 3600) / 40.0 : 100;
            recorder.record({failed ? 0 : 221 + 3 * wave, 220 + wave / 2, load, battery,
                             failed ? 0 : 50 + wave / 20, 27 + 2 * std::sin(s / 20000.0)},
                            failed ? HistorySample::MainsFailed : 0);
        }
    }
    QFile log(dir.filePath(QStringLiteral("System.log")));
    if (!log.open(QIODevice::WriteOnly))
        return 1;
    log.write(eventLogRecord(start.addSecs(7 * 3600), QStringLiteral("AC fail")));
    log.close();
    clock.m_now = start.addSecs(86399);
    frmHistory window(db, log.fileName(), clock);
    window.setRange(HistoryRange::Day);
    window.show();
    // Twice: the charts' plots are aligned once their views have their sizes.
    QApplication::processEvents();
    QApplication::processEvents();
    return window.grab().save(out) ? 0 : 1;
}

int tray(const QString &out)
{
    QTemporaryDir dir;
    AutostartEntry autostart(QStringLiteral("/opt/kestrel/kestrel-monitor"),
                             QStringLiteral("/opt/kestrel"), dir.path());
    autostart.setEnabled(true);
    TrayIcon icon(autostart);
    icon.retranslate();
    icon.menu()->popup(QPoint(10, 10));
    QApplication::processEvents();
    return icon.menu()->grab().save(out) ? 0 : 1;
}

int notify(bool waiting)
{
    FreedesktopNotifier notifier(QDBusConnection::sessionBus());
    PowerNotices notices(wallClock());
    QObject::connect(&notices, &PowerNotices::noticeDue, &notifier, &FreedesktopNotifier::notify);
    int rc = 1;
    QObject::connect(&notifier, &FreedesktopNotifier::delivered, [&rc] {
        rc = 0;
        QApplication::quit();
    });
    QObject::connect(&notifier, &FreedesktopNotifier::undelivered, [] {
        std::fprintf(stderr, "desktopshot: the notification service did not take it\n");
        QApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        if (waiting)
            notices.applicationsWaitedFor({QStringLiteral("*Untitled 1 - Mousepad")});
        else
            notifier.notify(DesktopNotice::make(DesktopNotice::Kind::MainsFailed));
    });
    QApplication::exec();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const bool withFile = !mode.startsWith(u"notify");
    module1().LanguageOffset = args.value(withFile ? 3 : 2) == u"1" ? 1000 : 0;
    if (mode == u"history" && args.size() == 4)
        return history(args[2]);
    if (mode == u"tray" && args.size() == 4)
        return tray(args[2]);
    if ((mode == u"notify" || mode == u"notify-waiting") && args.size() == 3)
        return notify(mode == u"notify-waiting");
    std::fprintf(stderr,
                 "usage: desktopshot history|tray OUT.png LANG | notify|notify-waiting LANG\n");
    return 2;
}
