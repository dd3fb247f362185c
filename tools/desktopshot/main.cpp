// desktopshot history OUT.png LANG   the History window over a day with a mains failure
// desktopshot battery OUT.png LANG   its Battery page over a month of outages and self-tests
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
#include "history/BatteryRecords.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/SqliteDb.h"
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

int battery(const QString &out)
{
    QTemporaryDir dir;
    ManualClock clock;
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0));
    const QString path = dir.filePath(HistoryDatabase::fileName());
    {
        SqliteDb db;
        QString error;
        if (!HistoryDatabase::open(db, path, &error))
            return 1;
        using C = TransferRecord::Cause;
        using E = TransferRecord::End;
        // Outages of a month: a few blips, two long ones, the last to a low battery.
        const struct
        {
            int day, hour, seconds;
            C cause;
            E end;
            double load, lowest;
        } outages[] = {{2, 14, 95, C::InputLost, E::MainsBack, 41, 2.17},
                       {5, 3, 1260, C::InputLost, E::MainsBack, 38, 2.01},
                       {9, 19, 40, C::InputLow, E::MainsBack, 44, 2.22},
                       {13, 11, 610, C::InputLost, E::MainsBack, 47, 2.09},
                       {18, 22, 20, C::InputHigh, E::MainsBack, 40, 2.24},
                       {24, 16, 1980, C::InputLost, E::MainsBack, 45, 1.90}};
        for (const auto &o : outages) {
            TransferRecord t;
            t.start = start.addDays(o.day).addSecs(o.hour * 3600).toSecsSinceEpoch();
            t.end = t.start + o.seconds;
            t.cause = o.cause;
            t.ended = o.end;
            t.load = o.load;
            t.cellStart = 2.25;
            t.cellLowest = o.lowest;
            t.cellEnd = o.lowest;
            // The cell falls 0.0003 V/s at these loads: about 19 min from full to low.
            t.drainPerSecond = 0.0003 * o.load / 45;
            if (o.lowest <= 1.90)
                t.cellAtLow = 1.90;
            if (!BatteryRecords::add(db, t, &error))
                return 1;
        }
        // A quick self-test every week; the last drops further.
        using R = SelfTestRecord::Result;
        const struct
        {
            int day;
            double drop;
            R result;
        } tests[] = {{1, 0.03, R::Passed},  {8, 0.03, R::Passed},       {15, 0.04, R::Passed},
                     {22, 0.03, R::Passed}, {26, 0.02, R::Interrupted}, {29, 0.07, R::Warning}};
        for (const auto &t : tests) {
            SelfTestRecord r;
            r.start = start.addDays(t.day).addSecs(10 * 3600).toSecsSinceEpoch();
            r.end = r.start + 12;
            r.cellBefore = 2.25;
            r.cellLowest = 2.25 - t.drop;
            r.cellAfter = 2.24;
            r.result = t.result;
            if (!BatteryRecords::add(db, r, &error))
                return 1;
        }
    }
    clock.m_now = start.addDays(30).addSecs(12 * 3600);
    {
        // The present load.
        HistoryRecorder readings(path, HistoryConfig{}, clock);
        readings.record({221, 220, 45, 100, 50, 27}, 0);
    }
    frmHistory window(path, dir.filePath(QStringLiteral("System.log")), clock);
    // Four years and a month old, and typed at 30 min.
    BatteryConfig battery;
    battery.installed = QDate(2020, 2, 1);
    window.setBatteryFacts(battery, 30 * 60);
    window.setRange(HistoryRange::Month);
    window.showBatteryPage();
    window.show();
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
    if (mode == u"battery" && args.size() == 4)
        return battery(args[2]);
    if (mode == u"tray" && args.size() == 4)
        return tray(args[2]);
    if ((mode == u"notify" || mode == u"notify-waiting") && args.size() == 3)
        return notify(mode == u"notify-waiting");
    std::fprintf(stderr, "usage: desktopshot history|battery|tray OUT.png LANG | "
                         "notify|notify-waiting LANG\n");
    return 2;
}
