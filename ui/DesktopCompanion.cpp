/*
 * Events of the UPS link, the countdown and the shutdown become one status for the tray icon and
 * notices for the desktop. The handlers that change m_status show it on the tray, if there is one;
 * those with something to announce pass the event to m_notices. A notice that falls due goes to
 * the notifier, and one reported undelivered comes back to fallBack(), which may show it as a tray
 * balloon.
 */
#include "ui/DesktopCompanion.h"

#include "common/ProgramFolder.h"
#include "platform/Clock.h"
#include "ui/TrayIcon.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

DesktopCompanion::Options DesktopCompanion::defaultOptions()
{
    Options o;
    o.programPath = QCoreApplication::applicationFilePath();
    o.programFolder = programFolder();
    o.withTray = QSystemTrayIcon::isSystemTrayAvailable();
    return o;
}

// The power state is kept by reference and read again at each status reply, so it must outlive
// this object.
DesktopCompanion::DesktopCompanion(const Options &options, const PowerState &power, QObject *parent)
    : QObject(parent), m_power(power),
      m_autostart(options.programPath, options.programFolder, options.autostartFolder),
      m_notifier(options.bus)
{
    connect(&m_notifier, &FreedesktopNotifier::delivered, this,
            [this](const DesktopNotice &n) { emit noticeShown(n); });
    connect(&m_notifier, &FreedesktopNotifier::undelivered, this, &DesktopCompanion::fallBack);
    connect(&m_notices, &PowerNotices::noticeDue, &m_notifier, &FreedesktopNotifier::notify);
    if (options.withTray) {
        m_tray = new TrayIcon(m_autostart, this);
        connect(m_tray, &TrayIcon::commandChosen, this, &DesktopCompanion::commandChosen);
        connect(m_tray, &TrayIcon::showMainWindowRequested, this,
                &DesktopCompanion::showMainWindowRequested);
        connect(m_tray, &TrayIcon::exitRequested, this, &DesktopCompanion::exitRequested);
        m_tray->setVisible(true);
    }
}

DesktopCompanion::~DesktopCompanion() = default;

void DesktopCompanion::onReplyDecoded(const UpsReading &reading,
                                      std::optional<int> countdownSeconds)
{
    if (reading.kind != UpsReading::Kind::Status)
        return;
    // fromReading() builds a whole new status, while this list comes from onUnwritableFiles().
    // Without carrying it over, each status reply would drop the files from the tray.
    const QList<DesktopStatus::UnwritableFile> unwritable = m_status.unwritableFiles;
    m_status = DesktopStatus::fromReading(reading, m_power.flags(), countdownSeconds);
    m_status.unwritableFiles = unwritable;
    if (m_tray)
        m_tray->showStatus(m_status);
    m_notices.statusDecoded(m_status);
}

void DesktopCompanion::onLinkLost(bool countdownGoesOn)
{
    m_status.linkLost(countdownGoesOn);
    if (m_tray)
        m_tray->showStatus(m_status);
    m_notices.linkLost(countdownGoesOn);
}

void DesktopCompanion::onCountdownTicked(std::optional<int> countdownSeconds)
{
    // -1 stands for no countdown, which keeps it apart from 0 seconds left. The notices hear every
    // tick, the tray only a change: if a reply has already brought 90, a tick with 90 stops at the
    // comparison.
    const int seconds = countdownSeconds.value_or(-1);
    m_notices.countdownTicked(seconds);
    if (seconds == m_status.countdownSeconds)
        return;
    m_status.countdownSeconds = seconds;
    if (m_tray)
        m_tray->showStatus(m_status);
}

// From here to onScheduledShutdownAhead() the handlers only pass the event on; m_status and the
// tray stay as they are.
void DesktopCompanion::onShutdownStarted()
{
    m_notices.shutdownStarted();
}

void DesktopCompanion::onApplicationsWaitedFor(const QStringList &titles)
{
    m_notices.applicationsWaitedFor(titles);
}

void DesktopCompanion::onApplicationsLeftOpen(const QStringList &titles)
{
    m_notices.applicationsLeftOpen(titles);
}

void DesktopCompanion::onPowerOffRefused(const QString &text)
{
    m_notices.powerOffRefused(text);
}

void DesktopCompanion::onShutdownCalledOff()
{
    m_notices.shutdownCalledOff();
}

void DesktopCompanion::onScheduledShutdownAhead(const QDateTime &when)
{
    m_notices.scheduledShutdownAhead(when);
}

void DesktopCompanion::onUnwritableFiles(const QList<DesktopStatus::UnwritableFile> &files)
{
    if (files == m_status.unwritableFiles)
        return;
    m_status.unwritableFiles = files;
    if (m_tray)
        m_tray->showStatus(m_status);
}

void DesktopCompanion::fallBack(const DesktopNotice &notice)
{
    if (!m_tray)
        return;
    // A notice updated in place (the time left, each minute) is no new balloon; one that names
    // windows whose work waits is.
    if (notice.slot != DesktopNotice::Slot::None && notice.title == m_lastBalloonTitle &&
        !notice.news)
        return;
    // Only the last title is kept: of slotted notices without news titled A, A, B, A, the second
    // is dropped and the last is shown again.
    m_lastBalloonTitle = notice.title;
    m_tray->showBalloon(notice);
    emit noticeShown(notice);
}
