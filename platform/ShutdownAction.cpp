/*
 * Ties each action to its settings word and its two logind method names through one table, which
 * the lookups in both directions search, so the spellings cannot drift apart. The texts returned
 * for logind are literals and stay valid for the whole run.
 */
#include "platform/ShutdownAction.h"

namespace {

struct Names
{
    ShutdownAction action;
    const char *key;
    const char *method;
    const char *canMethod;
};

// A new action needs a row here: without one, namesOf answers with the first row, so the power-off
// row has to stay first.
constexpr Names kNames[] = {
    {ShutdownAction::PowerOff, "poweroff", "PowerOff", "CanPowerOff"},
    {ShutdownAction::Hibernate, "hibernate", "Hibernate", "CanHibernate"},
    {ShutdownAction::HybridSleep, "hybrid-sleep", "HybridSleep", "CanHybridSleep"},
    {ShutdownAction::SuspendThenHibernate, "suspend-then-hibernate", "SuspendThenHibernate",
     "CanSuspendThenHibernate"},
};

const Names &namesOf(ShutdownAction action)
{
    for (const Names &names : kNames)
        if (names.action == action)
            return names;
    return kNames[0];
}

} // namespace

QString shutdownActionKey(ShutdownAction action)
{
    return QLatin1String(namesOf(action).key);
}

std::optional<ShutdownAction> shutdownActionFromKey(const QString &key)
{
    // The whole word must match, only case aside: "Hybrid-Sleep" gives HybridSleep, while "hybrid"
    // or an empty key gives nullopt.
    for (const Names &names : kNames)
        if (key.compare(QLatin1String(names.key), Qt::CaseInsensitive) == 0)
            return names.action;
    return std::nullopt;
}

const char *logindMethod(ShutdownAction action)
{
    return namesOf(action).method;
}

const char *logindCanMethod(ShutdownAction action)
{
    return namesOf(action).canMethod;
}
