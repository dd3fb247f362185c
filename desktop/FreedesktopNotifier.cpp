/*
 * Delivers notices over D-Bus and keeps one desktop notification per slot. notify() sends a
 * notice, holds it in its slot, drops it or hands it back through undelivered. The answer arrives
 * later in answered(), which records the id and then sends or closes what was asked for in the
 * meantime. closedByService() forgets ids the service reports as expired or dismissed.
 * withdrawAll() comes last: it sets m_ended, after which notify() refuses and late answers lead to
 * closing. Answers and signals arrive through the event loop, so one has to be running.
 */
#include "desktop/FreedesktopNotifier.h"

#include "desktop/DesktopTexts.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

// How long the service may take to answer before the notice goes to the balloon.
constexpr int kCallTimeoutMs = 5000;
// Notices of no slot remembered for the end of the run; they expire by themselves anyway.
constexpr qsizetype kMaxPassing = 32;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : FreedesktopNotifier(bus, icon(QCoreApplication::applicationDirPath()), parent)
{
}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QString icon, QObject *parent)
    : QObject(parent), m_bus(bus), m_icon(std::move(icon))
{
    // Qt finds the slot by this signature, which has to match the signal's two unsigned arguments,
    // id and reason.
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
        // An empty programDir would make QDir mean the current directory, so it is refused.
        // canonicalFilePath resolves the ../.. part: from /usr/lib/kestrel-monitor the second
        // candidate lies under /usr/share/icons.
        if (!programDir.isEmpty() && QFileInfo(candidate).isFile())
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath()).toString();
    }
    return QLatin1String(IconName);
}

bool FreedesktopNotifier::notify(const DesktopNotice &notice)
{
    if (m_ended)
        return false;
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!bus || !bus->isServiceRegistered(QLatin1String(Service)).value()) {
        // A withdrawal has nothing to show elsewhere, so it is not handed back.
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
        slot.closedByUser = false;
        slot.waiting.reset();
        // The id of the call under way is not known yet, so answered() does the closing.
        if (slot.inFlight)
            slot.withdrawWaiting = true;
        else if (slot.id != 0)
            close(std::exchange(slot.id, 0));
        return true;
    }
    if (slot.closedByUser && notice.title == slot.title && !notice.news)
        return true; // the same news, newer figures: the user has read it
    slot.closedByUser = false;
    if (slot.inFlight) {
        // Overwrites an older waiting notice and cancels a waiting withdrawal: with A in flight,
        // then B and C, only C is sent once A is answered.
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
    // The notification specification wants the urgency as a byte, hence uchar; an int would travel
    // as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency)));
    // Order and types make up the signature of Notify: program name, id to replace (0 for a new
    // notification), icon, title, body, actions, hints, expiry in milliseconds.
    call << DesktopTexts::text(DesktopTexts::Id::ProgramName) << replacesId << m_icon
         << notice.title << notice.body << QStringList() << hints << notice.expireMs;
    ++m_callsOut;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) { answered(notice, w); });
}

void FreedesktopNotifier::answered(const DesktopNotice &notice, QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    --m_callsOut;
    const QDBusPendingReply<uint> reply = *watcher;
    if (m_ended) {
        // Shown while the run ended: taken away at once.
        if (!reply.isError() && reply.value() != 0)
            close(reply.value());
        // Comes after close(), which has already counted its own call, so the wait does not end
        // before that closing is answered.
        endWaitIfDone();
        return;
    }
    if (reply.isError())
        emit undelivered(notice);
    else
        emit delivered(notice, reply.value());
    if (notice.slot == DesktopNotice::Slot::None) {
        if (!reply.isError() && m_passing.size() < kMaxPassing)
            m_passing.append(reply.value());
        return;
    }

    SlotState &slot = m_slots[notice.slot];
    slot.inFlight = false;
    // On an error the previous id is kept, since the earlier notification may still be on the
    // screen.
    if (!reply.isError())
        slot.id = reply.value();
    if (std::exchange(slot.withdrawWaiting, false)) {
        if (slot.id != 0)
            close(std::exchange(slot.id, 0));
    } else if (slot.waiting) {
        const DesktopNotice next = *std::exchange(slot.waiting, std::nullopt);
        slot.inFlight = true;
        slot.title = next.title;
        // Passing the slot's id makes the held notice replace the one just answered instead of
        // adding a second.
        send(next, slot.id);
    }
}

void FreedesktopNotifier::closedByService(uint id, uint reason)
{
    m_passing.removeAll(id);
    // 1 expired, 2 dismissed by the user; 3 is our own CloseNotification.
    if (reason != 1 && reason != 2)
        return;
    for (SlotState &slot : m_slots) {
        // Slots without a notification hold 0, so 0 must not match. With the id forgotten, the
        // next notice sent opens a new notification.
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
    if (!m_ended) {
        // Nothing to do with the answer: a notification the user already closed is gone anyway.
        m_bus.send(call);
        return;
    }
    // At the end the answer is waited for: the process must not go before the call has.
    ++m_closesOut;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        --m_closesOut;
        endWaitIfDone();
    });
}

void FreedesktopNotifier::endWaitIfDone()
{
    // Once the limit has ended the wait, m_endWait is null and a late answer does nothing here.
    if (m_endWait && m_callsOut == 0 && m_closesOut == 0)
        m_endWait->quit();
}

void FreedesktopNotifier::withdrawAll(std::chrono::milliseconds limit)
{
    if (m_ended)
        return;
    // Set before the closings below: close() counts and watches its calls only when this is true,
    // and the wait relies on that count.
    m_ended = true;
    if (!m_bus.isConnected())
        return;
    // A promise of a shutdown that will not come, left on the screen, is worse than none.
    for (SlotState &slot : m_slots) {
        slot.waiting.reset();
        if (slot.id != 0)
            close(std::exchange(slot.id, 0));
    }
    for (const uint id : std::exchange(m_passing, {}))
        close(id);
    // With nothing outstanding, no answer would come to end the loop and it would run to the
    // limit.
    if (m_callsOut == 0 && m_closesOut == 0)
        return;
    QEventLoop wait;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    connect(&limitTimer, &QTimer::timeout, &wait, &QEventLoop::quit);
    limitTimer.start(limit);
    m_endWait = &wait;
    wait.exec();
    // The loop is a local object, so the pointer must not outlive this call.
    m_endWait = nullptr;
}
