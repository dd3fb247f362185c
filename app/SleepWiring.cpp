/*
 * Connects the sleep guard to logind's inhibitor, so that each acts on the other's signals. A
 * coming sleep goes from the inhibitor to the guard, whose readyToSleep releases the lock; its
 * awoken takes a new one for the next sleep. Each finished poll also has the guard check the
 * clock, which works without logind.
 */
#include "app/SleepWiring.h"

#include "app/MainController.h"
#include "platform/JournalLine.h"
#include "platform/SleepClock.h"

namespace {

void sayNoLock(const char *what, const QString &why)
{
    writeJournalLine(Priority::Warning,
                     QStringLiteral("%1 (%2): a sleep is found by the clock after waking")
                         .arg(QLatin1String(what), why));
}

} // namespace

SleepWiring::SleepWiring(MainController &controller, QObject *parent)
    : QObject(parent), m_guard(controller.upsLink(), controller.countdown(),
                               controller.shutdownSequence(), systemSleepClock())
{
    connect(&controller.upsLink(), &UpsLink::polled, &m_guard, &SleepGuard::checkClock);
    // logind answers in the event loop: the first poll does not wait for it.
    connect(&m_inhibitor, &LogindSleepInhibitor::lockRefused, this,
            [](const QString &why) { sayNoLock("no sleep inhibitor", why); });
    connect(&m_inhibitor, &LogindSleepInhibitor::prepareForSleep, &m_guard,
            &SleepGuard::prepareForSleep);
    connect(&m_guard, &SleepGuard::readyToSleep, &m_inhibitor, &LogindSleepInhibitor::release);
    connect(&m_guard, &SleepGuard::awoken, &m_inhibitor, [this] { m_inhibitor.take(); });
    connect(&m_inhibitor, &LogindSleepInhibitor::busLost, this,
            [](const QString &why) { sayNoLock("no sleep notices any more", why); });
}

void SleepWiring::start()
{
    // A failure known at once is reported here; a later refusal arrives through lockRefused and
    // ends in the same warning.
    if (!m_inhibitor.take())
        sayNoLock("no sleep inhibitor", m_inhibitor.error());
}
