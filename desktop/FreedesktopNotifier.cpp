/*
 * Delivers notices over D-Bus and keeps a small state per slot, so that at most one Notify call
 * per slot is under way. notify() either sends at once or parks the notice, and answered() stores
 * the id the service assigned and then carries out what was parked. The service's close signal
 * feeds back into the same state. Notices without a slot bypass all of this and are sent
 * independently.
 */
#include "desktop/FreedesktopNotifier.h"

#include "desktop/DesktopTexts.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace {

// How long the service may take to answer before the notice goes to the balloon.
constexpr int kCallTimeoutMs = 5000;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : FreedesktopNotifier(bus, icon(QCoreApplication::applicationDirPath()), parent)
{
}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QString icon, QObject *parent)
    : QObject(parent), m_bus(bus), m_icon(std::move(icon))
{
    // Connected by signature text, so the slot's name and its two uint parameters must match this
    // string exactly; a mismatch shows only at run time.
    m_bus.connect(QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface),
                  QStringLiteral("NotificationClosed"), this, SLOT(closedByService(uint, uint)));
}

QString FreedesktopNotifier::icon(const QString &programDir)
{
    const QString file = QLatin1String(IconName) + QStringLiteral(".svg");
    const QDir dir(programDir);
    // Beside the executable in a build tree; <prefix>/share from <prefix>/lib/kestrel-monitor.
    for (const QString &candidate :
         {dir.filePath(file),
          dir.filePath(QStringLiteral("../../share/icons/hicolor/scalable/apps/") + file)}) {
        // An empty folder would make QDir search the current directory, so it is ruled out here.
        // The canonical path removes the "../.." before the URI is built.
        if (!programDir.isEmpty() && QFileInfo(candidate).isFile())
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath()).toString();
    }
    return QLatin1String(IconName);
}

bool FreedesktopNotifier::notify(const DesktopNotice &notice)
{
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!bus || !bus->isServiceRegistered(QLatin1String(Service)).value()) {
        // A withdrawal has nothing to show, so it is not offered to the fallback.
        if (notice.kind != DesktopNotice::Kind::Withdrawn)
            emit undelivered(notice);
        return false;
    }
    if (notice.slot == DesktopNotice::Slot::None) {
        send(notice, 0);
        return true;
    }
    SlotState &slot = m_slots[notice.slot];
    if (notice.kind == DesktopNotice::Kind::Withdrawn) {
        // Forgets the user's closing, so the next notice shows even under the same title.
        slot.closedByUser = false;
        slot.waiting.reset();
        // The id to close may not be known until the pending answer arrives, so the withdrawal
        // waits for it.
        if (slot.inFlight)
            slot.withdrawWaiting = true;
        else if (slot.id != 0)
            close(std::exchange(slot.id, 0));
        return true;
    }
    if (slot.closedByUser && notice.title == slot.title)
        return true; // the same news, newer figures: the user has read it
    slot.closedByUser = false;
    // Only the newest notice is kept, and it cancels a withdrawal parked before it. The last
    // request made during the call wins.
    if (slot.inFlight) {
        slot.waiting = notice;
        slot.withdrawWaiting = false;
        return true;
    }
    slot.inFlight = true;
    slot.title = notice.title;
    send(notice, slot.id);
    return true;
}

void FreedesktopNotifier::send(const DesktopNotice &notice, uint replacesId)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                       QLatin1String(Interface), QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification defines urgency as a byte; a plain int would travel as
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency)));
    call << DesktopTexts::text(DesktopTexts::Id::ProgramName) << replacesId << m_icon
         << notice.title << notice.body << QStringList() << hints << notice.expireMs;
    // The lambda holds its own copy of the notice, since the caller's reference may be gone when
    // the answer comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) { answered(notice, w); });
}

void FreedesktopNotifier::answered(const DesktopNotice &notice, QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    // Raised while the slot still counts as in flight, so a directly connected handler that calls
    // notify() for the same slot is parked and picked up below.
    if (reply.isError())
        emit undelivered(notice);
    else
        emit delivered(notice, reply.value());
    if (notice.slot == DesktopNotice::Slot::None)
        return;

    SlotState &slot = m_slots[notice.slot];
    slot.inFlight = false;
    // After an error the earlier id stays, so a later notice still replaces the notification
    // already on screen.
    if (!reply.isError())
        slot.id = reply.value();
    // notify() never leaves both a withdrawal and a waiting notice set, so one branch is enough.
    if (std::exchange(slot.withdrawWaiting, false)) {
        if (slot.id != 0)
            close(std::exchange(slot.id, 0));
    } else if (slot.waiting) {
        // Taken out of the slot before sending, so the next answer does not send it again.
        const DesktopNotice next = *std::exchange(slot.waiting, std::nullopt);
        slot.inFlight = true;
        slot.title = next.title;
        send(next, slot.id);
    }
}

void FreedesktopNotifier::closedByService(uint id, uint reason)
{
    // 1 expired, 2 dismissed by the user; 3 is our own CloseNotification.
    if (reason != 1 && reason != 2)
        return;
    for (SlotState &slot : m_slots) {
        // Id 0 marks a slot without a notification and must not match. Clearing the id makes the
        // next notice a new one; the flag mutes those with the same title, after expiry as well.
        if (slot.id == id && id != 0) {
            slot.id = 0;
            slot.closedByUser = true;
        }
    }
}

void FreedesktopNotifier::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Interface),
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Nothing to do with the answer: a notification the user already closed is gone anyway.
    m_bus.send(call);
}
