#pragma once

#include <QString>

#include <optional>

// What the protection does to the computer at the end of its countdown. A sleep keeps the
// session, its applications open; the machine comes back where it stood once it is woken.
enum class ShutdownAction
{
    PowerOff,
    Hibernate,
    HybridSleep,          // the image written, then suspended: a cut of the power loses nothing
    SuspendThenHibernate, // suspended first, the image written after the system's delay
};

constexpr bool isSleep(ShutdownAction action)
{
    return action != ShutdownAction::PowerOff;
}

// The sleeps a choice is offered for, in the dialog's and the check's order.
inline constexpr ShutdownAction SleepActions[] = {
    ShutdownAction::Hibernate, ShutdownAction::HybridSleep, ShutdownAction::SuspendThenHibernate};

// As platform.ini's [Shutdown] Action spells it, and systemd's sleep hooks name the sleep.
QString shutdownActionKey(ShutdownAction action);
// Case as typed; nullopt for a word that names none.
std::optional<ShutdownAction> shutdownActionFromKey(const QString &key);
// logind's method that asks for it ("PowerOff", "Hibernate"...) and the one that asks whether
// it would be allowed ("CanPowerOff"...).
const char *logindMethod(ShutdownAction action);
const char *logindCanMethod(ShutdownAction action);
