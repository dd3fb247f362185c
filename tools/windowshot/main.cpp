// windowshot OUTDIR: writes alert-{en,zh}.png, shutrec-{en,zh}.png, setup-{en,zh}.png,
// setup-service-{en,zh}.png (following the system service) and the
// schedule editors' week-en.png, special-en.png and selftest-en.png, the secondary windows with
// sample contents. Run with QT_QPA_PLATFORM=offscreen.
// windowshot OUTDIR records: only the log viewer (log-en.png at its opening size, log-wide-en.png
// widened, log-tooltip-en.png with a record's tooltip, which needs a real screen: run it under
// Xvfb) and the calendar over a busy day (calendar-{en,zh}.png, and calendar-tooltip-en.png under
// Xvfb).
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "config/ServedSettings.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/PrivateProfile.h"
#include "power/AlertSource.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"
#include "ui/frmAlert.h"
#include "ui/frmDateRc.h"
#include "ui/frmLog.h"
#include "ui/frmSelfTest.h"
#include "ui/frmSetup.h"
#include "ui/frmShutRec.h"
#include "ui/frmSpecial.h"
#include "ui/frmWeek.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

bool shootAlert(const QString &dir, const char *language, int16_t offset)
{
    // The language is set before the window is built, here and in the functions below; the
    // language argument serves the file name. main() pairs "en" with 0 and "zh" with 1000.
    module1().LanguageOffset = offset;
    // Two minutes before the shutdown, mains still failed.
    struct FailureUnderWay : AlertSource
    {
        int countdownSeconds() const override { return 117; }
        bool mainsNormal() const override { return false; }
    } source;

    // source is declared before the window and so outlives it.
    frmAlert window(source);
    window.show();
    QApplication::processEvents();
    return window.grab().save(dir + QStringLiteral("/alert-%1.png").arg(QLatin1String(language)));
}

// Two applications as the closer records them, the first one selected.
bool shootCloserList(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    QTemporaryDir windows;
    if (!windows.isValid())
        return false;
    // Redirecting PrivateProfile keeps the sample entries out of the user's own files; the folder
    // is deleted when this function returns.
    PrivateProfile::setWindowsFolder(windows.path());
    const QString file = QStringLiteral("SaverApp.INI");
    // Each row is section, key, value. Lists are numbered from 0 and their length stands in a key
    // of its own, so the two must agree: AppNumber 2 goes with App0 and App1, whose values name
    // the sections that hold the titles and files.
    const char *const values[][3] = {
        {"Main", "ShowMsg", "1"},
        {"Main", "AppNumber", "2"},
        {"Main", "App0", "EDITPAD"},
        {"Main", "App1", "LEDGER"},
        {"EDITPAD", "Title", "Report.txt - EditPad"},
        {"EDITPAD", "FileNumber", "3"},
        {"EDITPAD", "File0", "C:\\My Documents\\Report.txt"},
        {"EDITPAD", "File1", "C:\\My Documents\\Budget.txt"},
        {"EDITPAD", "File2", "C:\\My Documents\\Notes.txt"},
        {"LEDGER", "Title", "二月账目 - Ledger"},
        {"LEDGER", "FileNumber", "1"},
        {"LEDGER", "File0", "C:\\Accounts\\二月.led"},
        // An editor that was still asking "Save changes?" when the closer's wait ended.
        {"Main", "OpenNumber", "1"},
        {"Main", "Open0", "MOUSEPAD"},
        {"MOUSEPAD", "Title", "*Untitled 1 - Mousepad"},
        {"MOUSEPAD", "FileNumber", "0"},
    };
    for (const auto &v : values) {
        // Some titles and paths hold Chinese text, so the literals are read as UTF-8.
        if (!PrivateProfile::write(QString::fromUtf8(v[0]), QString::fromUtf8(v[1]),
                                   QString::fromUtf8(v[2]), file))
            return false;
    }

    frmShutRec window;
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    // The list is found by its object name, and the selection needs another round of events to be
    // painted.
    window.findChild<QListWidget *>(QStringLiteral("List1"))->setCurrentRow(0);
    QApplication::processEvents();
    // The result is held so that the folder setting can be put back before returning.
    const bool ok =
        window.grab().save(dir + QStringLiteral("/shutrec-%1.png").arg(QLatin1String(language)));
    PrivateProfile::setWindowsFolder(QString());
    return ok;
}

// The three editors over one systimer.ini with a few rows filled in.
bool shootScheduleEditors(const QString &dir)
{
    module1().LanguageOffset = 0;
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString previousFolder = programFolder();
    setProgramFolder(folder.path());
    // programFile() is asked after the switch, so that it names a file in the temporary folder.
    QFile file(programFile(QStringLiteral("systimer.ini")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The number before each key is the row. The rows differ in shape: both times given, only one
    // of them, or a time kept in a row that is disabled.
    file.write("[weekly]\r\n1Enable=1\r\n1On=8:00\r\n1Off=17:30\r\n3Enable=1\r\n3On=7:30\r\n"
               "5Enable=0\r\n5Off=23:00\r\n"
               "[Special]\r\n1Enable=1\r\n1Date=2002-10-01\r\n1Off=23:00\r\n"
               "2Enable=1\r\n2Date=2002-05-01\r\n2On=8:05\r\n2Off=18:00\r\n"
               "[SelfTestToLow]\r\n1Enable=1\r\n1Date=2002-06-15\r\n1On=10:00\r\n");
    // Closing writes out the buffered text before the editors read the file.
    file.close();
    // Takes over the window and deletes it whether or not the picture was saved.
    const auto shoot = [&dir](QWidget *window, const char *name) {
        window->show();
        QApplication::processEvents();
        const bool ok =
            window->grab().save(dir + QStringLiteral("/%1-en.png").arg(QLatin1String(name)));
        delete window;
        return ok;
    };
    // Each editor is built only after the one before it has been shot and deleted; after a failure
    // the later ones are not built at all.
    const bool ok = shoot(new frmWeek, "week") && shoot(new frmSpecial, "special") &&
                    shoot(new frmSelfTest, "selftest");
    // The temporary folder vanishes on return, so the program folder must point elsewhere by then.
    setProgramFolder(previousFolder);
    return ok;
}

// The settings of the example file: COM1, ten minutes of battery, dialling on mains failure.
bool shootSetup(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    // This is the global record, not a copy: the values stay set after the call, and
    // shootServiceSetup() later builds on them.
    SettingsRecord &settings = module1().Settings;
    // The last item is the language, chosen as in shootServiceSetup(): 0 for offset 0, otherwise
    // 1.
    settings.items = {1, 10, 0, 3, 0, 2, 30, 0, 1, 100, offset == 0 ? int16_t(0) : int16_t(1)};
    settings.PhoneNumber = QStringLiteral("6601234");
    MainState main;

    frmSetup window(main);
    window.show();
    QApplication::processEvents();
    return window.grab().save(dir + QStringLiteral("/setup-%1.png").arg(QLatin1String(language)));
}

// Following the system service: its settings read-only, the user's own language to choose.
bool shootServiceSetup(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    // A separate record for the service. Its first ten items and its phone number all differ from
    // those in shootSetup(), so the picture tells which settings are shown.
    SettingsRecord service;
    service.items = {2, 5, 30, 1, 15, 3, 60, 4, 3, 110, 0};
    service.PhoneNumber = QStringLiteral("6609876");
    const ServedSettings served = ServedSettings::of(service, ServedSettings::defaultSettingsFile(),
                                                     ServedSettings::defaultPlatformFile());
    module1().Settings = served.followedBy(module1().Settings);
    // Written after followedBy(), so the language depends on offset alone and not on what that
    // call returned.
    module1().Settings[SettingsRecord::Language] = offset == 0 ? int16_t(0) : int16_t(1);
    MainState main;

    frmSetup window(main);
    // Handed over before show(), so the first painting already has the service's values.
    window.showServiceSettings(served);
    window.show();
    QApplication::processEvents();
    return window.grab().save(dir +
                              QStringLiteral("/setup-service-%1.png").arg(QLatin1String(language)));
}

// Runs `shoot` with the program folder in a temporary folder that `fill` has written to.
bool inSampleFolder(const std::function<bool(QFile &)> &fill, const QString &name,
                    const std::function<bool()> &shoot)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString previousFolder = programFolder();
    setProgramFolder(folder.path());
    QFile file(programFile(name));
    // A failed open or fill skips the picture, but the steps below still restore the previous
    // folder.
    bool ok = file.open(QIODevice::WriteOnly) && fill(file);
    file.close();
    // Runs after the close, so the window reads a complete file. Windows local to shoot are gone
    // before the folder is switched back.
    ok = ok && shoot();
    setProgramFolder(previousFolder);
    return ok;
}

void settle()
{
    // Takes at least 5 * 40 = 200 ms and handles events between the pauses, so that replies from
    // the window system and delayed painting get their turn. A single processEvents() handles only
    // what is already pending.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(40);
    }
}

// The screen under the window's frame and the tooltip it shows.
bool grabWithToolTip(QWidget &window, const QString &file)
{
    // A tooltip is a top-level window of its own, which grabbing the widget would miss, so the
    // area is widened to hold both. Qt keeps the tooltip's class private, hence the test by class
    // name. With no tooltip visible the frame alone is saved, and the result can still be true.
    QRect area = window.frameGeometry();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("QTipLabel"))
            area |= w->geometry();
    }
    // Window 0 stands for the whole screen, so the tooltip is captured as it lies over the window.
    return window.screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(file);
}

// A log of a few weeks of outages, ending in one whose last records are long.
bool shootLog(const QString &dir)
{
    module1().LanguageOffset = 0;
    const auto fill = [](QFile &file) {
        const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
        // Thirty starts at 08:00, 1 to 30 December, and a mains failure at 09:00 on days 0, 3, ...
        // 27 make 40 records. Fixed dates keep the picture the same from run to run.
        for (int day = 0; day < 30; ++day) {
            const QDateTime at = start.addDays(day);
            file.write(eventLogRecord(at, QStringLiteral("Program start")));
            if (day % 3 == 0)
                file.write(eventLogRecord(at.addSecs(3600), QStringLiteral("AC fail")));
        }
        const QDateTime outage(QDate(2027, 1, 4), QTime(18, 36, 12));
        const char *const last[] = {
            "AC fail",
            "System shutdown",
            "Application still open at shutdown: *Untitled 1 - Mousepad (unsaved work)",
            "UPS line COM1 closed: the device went away (hang-up on /dev/ttyUSB0)",
        };
        int s = 0;
        // s grows before it is used, so the four records fall at 18:36:31, 18:36:50, 18:37:09 and
        // 18:37:28.
        for (const char *text : last)
            file.write(eventLogRecord(outage.addSecs(s += 19), QString::fromUtf8(text)));
        return true;
    };
    return inSampleFolder(fill, QStringLiteral("System.log"), [&dir] {
        frmLog window;
        window.show();
        settle();
        bool ok = window.grab().save(dir + QStringLiteral("/log-en.png"));
        window.resize(window.width() * 2, window.height());
        settle();
        ok = ok && window.grab().save(dir + QStringLiteral("/log-wide-en.png"));
        // The tooltip needs a real screen to be grabbed from; without one the two pictures above
        // are enough for success.
        if (QGuiApplication::platformName() == u"offscreen")
            return ok;
        // The record under the pointer, as its tooltip shows it, at the window's opening size.
        window.resize(window.minimumSize());
        settle();
        auto *list = window.findChild<QListView *>(QStringLiteral("List1"));
        // This is the last row but one, not the last.
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 2, 0);
        const QRect row = list->visualRect(last);
        // The event is made by hand, since no pointer rests on the row. It goes to the viewport
        // because visualRect() gives viewport coordinates.
        QHelpEvent help(QEvent::ToolTip, row.center(), list->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list->viewport(), &help);
        settle();
        return ok && grabWithToolTip(window, dir + QStringLiteral("/log-tooltip-en.png"));
    });
}

// Today as the recorder would have it after a stormy afternoon: counts of one to four digits.
bool shootCalendar(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    const auto fill = [](QFile &file) {
        // The records carry the date of the run, unlike the fixed dates in shootLog(), so this
        // picture changes from day to day.
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        const struct
        {
            int hour, code, count;
        } cells[] = {{0, ScheduledShutdown, 1}, {9, MainsFailure, 3},      {14, MainsFailure, 15},
                     {14, LowBattery, 2},       {16, MainsFailure, 150},   {17, MainsFailure, 1234},
                     {17, LowBattery, 87},      {19, MainsFailure, 12345}, {21, LowBattery, 600}};
        for (const auto &c : cells) {
            // A record holds a time and a code but no count, so each occurrence is written
            // separately: 14437 records for the nine entries.
            for (int i = 0; i < c.count; ++i)
                file.write(dateRecord(today.addSecs(c.hour * 3600), int16_t(c.code)));
        }
        return true;
    };
    return inSampleFolder(fill, QStringLiteral("DateRec.rec"), [&dir, language] {
        frmDateRc window;
        window.show();
        settle();
        const bool ok = window.grab().save(
            dir + QStringLiteral("/calendar-%1.png").arg(QLatin1String(language)));
        // string_view compares the characters, where a plain != would compare two pointers.
        if (QGuiApplication::platformName() == u"offscreen" || language != std::string_view("en"))
            return ok;
        // The count too wide for its cell, with its number in the tooltip.
        auto *count = window.findChild<QLabel *>(QStringLiteral("lblCount(43)"));
        // A missing label fails the run instead of quietly leaving the picture out.
        if (!count)
            return false;
        const QPoint at = count->rect().center();
        // The label receives the event itself, so the position is in its own coordinates, with the
        // global one beside it.
        QHelpEvent help(QEvent::ToolTip, at, count->mapToGlobal(at));
        QApplication::sendEvent(count, &help);
        settle();
        return ok && grabWithToolTip(window, dir + QStringLiteral("/calendar-tooltip-en.png"));
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, because it removes the options it knows, such as
    // -platform, from argc and argv.
    if (argc != 2 && !(argc == 3 && QByteArray(argv[2]) == "records")) {
        std::fputs("usage: windowshot OUTDIR [records]\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (argc == 3) {
        // The first failure ends the chain, and pictures already written stay on disk.
        if (QDir().mkpath(dir) && shootLog(dir) && shootCalendar(dir, "en", 0) &&
            shootCalendar(dir, "zh", 1000))
            return 0;
        std::fputs("windowshot: could not write the pictures\n", stderr);
        return 1;
    }
    // mkpath() also succeeds for a folder that exists. The exit code is 1 when a picture fails and
    // 2 when the arguments are wrong.
    if (!QDir().mkpath(dir) || !shootAlert(dir, "en", 0) || !shootAlert(dir, "zh", 1000) ||
        !shootCloserList(dir, "en", 0) || !shootCloserList(dir, "zh", 1000) ||
        !shootScheduleEditors(dir) || !shootSetup(dir, "en", 0) || !shootSetup(dir, "zh", 1000) ||
        !shootServiceSetup(dir, "en", 0) || !shootServiceSetup(dir, "zh", 1000)) {
        std::fputs("windowshot: could not write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
