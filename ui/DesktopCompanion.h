#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopStatus.h"
#include "desktop/FreedesktopNotifier.h"
#include "desktop/PowerNotices.h"
#include "platform/Clock.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class ControlName;
class TrayIcon;

// The desktop companions of the main window: the tray icon (where the desktop has a
// tray) and the notifications. The coordinator feeds it the
// decoded replies and the link and shutdown events, and connects its signals to the
// same handlers as the main window's menu and close box. How mains and the battery stand
// it reads from the power state at each reply.
class DesktopCompanion : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString programPath;     // the executable the autostart entry starts
        QString programFolder;   // holds platform.ini
        QString autostartFolder; // empty: the user's XDG autostart folder
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool withTray = true; // and the desktop has one
    };
    // Options for this run: the running program, programFolder(), the session bus.
    static Options defaultOptions();

    DesktopCompanion(const Options &options, const PowerState &power, QObject *parent = nullptr);
    ~DesktopCompanion() override;

    // After each decoded reply (UpsLink::replyDecoded, after the power-state step has
    // written the power state), with the countdown's seconds while it runs; only status
    // replies change what it shows.
    void onReplyDecoded(const UpsReading &reading, std::optional<int> countdownSeconds);
    // The link was found lost (UpsLink::linkLost), after the countdown heard of it:
    // `countdownGoesOn` when it counts on without the UPS.
    void onLinkLost(bool countdownGoesOn);
    // After each countdown tick (Countdown::ticked), with its seconds while it counts: the
    // tray follows the time left between replies and through a lost link, and the
    // notification a jump of it (a low battery's cut) at once.
    void onCountdownTicked(std::optional<int> countdownSeconds);
    // The shutdown sequence begins.
    void onShutdownStarted();
    // The application closer waits for these windows to close (none: all have).
    void onApplicationsWaitedFor(const QStringList &titles);
    // The application closer ended, leaving these windows open.
    void onApplicationsLeftOpen(const QStringList &titles);
    // The power-off was refused; `text` says so in the current language.
    void onPowerOffRefused(const QString &text);
    // Mains is normal after a refusal: the shutdown is called off.
    void onShutdownCalledOff();
    // A scheduled shutdown comes at `when`.
    void onScheduledShutdownAhead(const QDateTime &when);
    // The record files that take no records now; the tooltip names them until they do again.
    void onUnwritableFiles(const QList<DesktopStatus::UnwritableFile> &files);

    // The run ends: the notifications still shown are taken away (after the main event loop).
    void withdrawNotifications() { m_notifier.withdrawAll(); }

    TrayIcon *tray() const { return m_tray; } // nullptr without a tray
    const DesktopStatus &status() const { return m_status; }

signals:
    void commandChosen(const ControlName &menu);
    void showMainWindowRequested();
    void exitRequested();
    // A notice went out, to the notification service or to the balloon.
    void noticeShown(const DesktopNotice &notice);

private:
    void fallBack(const DesktopNotice &notice);

    const PowerState &m_power;
    AutostartEntry m_autostart;
    PowerNotices m_notices{wallClock()};
    FreedesktopNotifier m_notifier;
    DesktopStatus m_status;
    TrayIcon *m_tray = nullptr;
    QString m_lastBalloonTitle;
};
