/*
 * Runs the wake-up as a small state machine fed by statusRead and, while packets go out, by the
 * timer's tick. m_machines is the lasting list, saved to the file; m_round is the working copy for
 * the current return of mains. A machine leaves both when it logs in or is given up, whereas a new
 * mains failure clears only the round, so the rest are woken at the next return. The sender and
 * the peers are held by reference and must outlive the object.
 */
#include "wake/WakeOnReturn.h"

#include "common/TimerEnabled.h"
#include "platform/Clock.h"
#include "records/EventLog.h"
#include "wake/WakeLog.h"

#include <algorithm>

namespace {

bool sameHost(const QHostAddress &a, const QHostAddress &b)
{
    return !a.isNull() && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

WakeOnReturn::WakeOnReturn(WakeConfig config, WakeSender &sender, const WakePeers &peers,
                           QString machinesFile, QString neighbourTable, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_sender(sender), m_peers(peers),
      m_file(std::move(machinesFile)), m_neighbourTable(std::move(neighbourTable))
{
    m_timer.setInterval(Interval);
    connect(&m_timer, &QTimer::timeout, this, &WakeOnReturn::tick);
    // Machines left by an earlier run count at once: the first reply with mains present starts
    // their wait, with no outage needed in this run.
    m_machines = WakeMachines::load(m_file);
    if (!m_machines.isEmpty())
        qCDebug(lcWake) << m_machines.size() << "machines left to wake from" << m_file;
}

void WakeOnReturn::statusRead(bool mainsFailed, std::optional<float> charge)
{
    // A reply without a charge leaves the last known one in force.
    if (charge)
        m_charge = charge;
    if (mainsFailed) {
        // Any failed reading restarts the stable time from zero, while outageBegan runs just once
        // per outage.
        m_mainsBackSince.reset();
        if (!m_mainsFailed) {
            m_mainsFailed = true;
            outageBegan();
        }
        if (m_waking) {
            WriteLog(QStringLiteral("Wake on return: mains failed again, %1 machines are woken "
                                    "once it is back")
                         .arg(m_round.size()),
                     Priority::Notice);
            stopWaking();
        }
        return;
    }
    m_mainsFailed = false;
    const QDateTime now = wallClock().now();
    // The time runs from the first good reading. With StableSec=30 and mains seen back at
    // 12:00:00, a reply at 12:00:29 still waits and one at 12:00:30 goes on to the charge check.
    if (!m_mainsBackSince)
        m_mainsBackSince = now;
    // Checking at each reply as well notices a login sooner than the next tick would.
    if (m_waking) {
        dropLoggedIn(now, true);
        return;
    }
    if (m_machines.isEmpty() ||
        m_mainsBackSince->secsTo(now) < std::chrono::seconds(m_config.stable).count())
        return;
    // An unknown charge counts as too low. The wait is logged once per outage, not at each reply.
    if (!m_charge || *m_charge < float(m_config.minCharge)) {
        if (!m_chargeWaitLogged)
            WriteLog(QStringLiteral("Wake on return: waiting for the battery to reach %1 % "
                                    "before waking %2 machines")
                         .arg(m_config.minCharge)
                         .arg(m_machines.size()));
        m_chargeWaitLogged = true;
        return;
    }
    startWaking(now, *m_charge);
}

void WakeOnReturn::outageBegan()
{
    QList<WakeMachine> noted;
    for (const MacAddress &mac : std::as_const(m_config.macs))
        noted << WakeMachine{mac, QHostAddress()};
    // The peers are asked as the outage begins, while the machines are still logged in and their
    // neighbour entries can still be found.
    if (m_config.learned) {
        const NeighbourTable table = NeighbourTable::read(m_neighbourTable);
        for (const QHostAddress &host : m_peers.loggedInHosts()) {
            bool v4 = false;
            const quint32 ipv4 = host.toIPv4Address(&v4);
            if (const auto mac = table.macOf(host))
                noted << WakeMachine{*mac, v4 ? QHostAddress(ipv4) : host};
            else
                WriteLog(QStringLiteral("Wake on return: no hardware address for %1 in the "
                                        "neighbour table (%2): it will not be woken")
                             .arg(host.toString(), m_neighbourTable),
                         Priority::Warning);
        }
    }
    // Those still left from an earlier outage stay: a machine down since then logs in nowhere.
    for (const WakeMachine &machine : std::as_const(noted)) {
        const auto it = std::find_if(m_machines.begin(), m_machines.end(),
                                     [&](const WakeMachine &m) { return m.mac == machine.mac; });
        if (it == m_machines.end())
            m_machines << machine;
        else if (!machine.address.isNull())
            it->address = machine.address;
    }
    m_chargeWaitLogged = false;
    if (m_machines.isEmpty())
        return;
    QStringList names;
    for (const WakeMachine &m : std::as_const(m_machines))
        names << m.text();
    WriteLog(QStringLiteral("Wake on return: %1 to wake once mains is back")
                 .arg(names.join(QStringLiteral(", "))));
    // Saved now rather than when mains returns, since this machine may itself go down in between.
    save();
}

void WakeOnReturn::startWaking(const QDateTime &now, float charge)
{
    // The whole round shares one start time, from which the give-up limit and the logged seconds
    // are counted.
    m_round.clear();
    for (const WakeMachine &machine : std::as_const(m_machines))
        m_round << Waking{machine, now};
    // A machine that never went down has nothing to be woken from.
    dropLoggedIn(now, false);
    if (m_round.isEmpty())
        return;
    m_waking = true;
    const qint64 back = m_mainsBackSince->secsTo(now);
    for (Waking &waking : m_round) {
        WriteLog(QStringLiteral("Wake on return: waking %1 (mains back %2 s, battery %3 %)")
                     .arg(waking.machine.text())
                     .arg(back)
                     .arg(qRound(charge)),
                 Priority::Notice);
        // The first packet goes out here because the timer fires only after a full Interval.
        send(waking);
    }
    setTimerEnabled(m_timer, true);
}

void WakeOnReturn::tick()
{
    if (!m_waking)
        return;
    const QDateTime now = wallClock().now();
    dropLoggedIn(now, true);
    // 600 seconds. With ticks exactly 30 s apart, packets go out at 0, 30 and so on to 570, twenty
    // in all, and the tick at 600 gives up.
    const qint64 limit = std::chrono::seconds(GiveUpAfter).count();
    // The index moves on only past a machine that stays; removeAt shifts the next one into the
    // same place.
    for (qsizetype i = 0; i < m_round.size();) {
        Waking &waking = m_round[i];
        if (waking.firstPacket.secsTo(now) >= limit) {
            WriteLog(QStringLiteral("Wake on return: gave up on %1, not logged in %2 minutes "
                                    "after its first packet")
                         .arg(waking.machine.text())
                         .arg(std::chrono::minutes(GiveUpAfter).count()),
                     Priority::Warning);
            // Copied because `waking` refers into m_round and no longer names this machine after
            // removeAt.
            const MacAddress mac = waking.machine.mac;
            m_round.removeAt(i);
            drop(mac);
            continue;
        }
        send(waking);
        ++i;
    }
    if (m_round.isEmpty())
        stopWaking();
}

// Leaves m_machines alone: what is still in it waits for the next return of mains.
void WakeOnReturn::stopWaking()
{
    m_waking = false;
    m_round.clear();
    setTimerEnabled(m_timer, false);
}

void WakeOnReturn::send(Waking &waking)
{
    const QString error = m_sender.send(waking.machine.mac);
    if (error.isEmpty()) {
        qCDebug(lcWake) << "magic packet sent to" << waking.machine.text();
        return;
    }
    // Logged once per machine and round, even if packets in between succeed; the next tick tries
    // again in any case.
    if (!waking.failureLogged)
        WriteLog(QStringLiteral("Wake on return: the packet for %1 did not go out (%2); tried "
                                "again every %3 s")
                     .arg(waking.machine.text(), error)
                     .arg(std::chrono::seconds(Interval).count()),
                 Priority::Err);
    waking.failureLogged = true;
}

void WakeOnReturn::dropLoggedIn(const QDateTime &now, bool back)
{
    if (m_round.isEmpty())
        return;
    const QList<QHostAddress> hosts = m_peers.loggedInHosts();
    if (hosts.isEmpty())
        return;
    // Read only when a machine named by its hardware address alone is to be found.
    std::optional<NeighbourTable> table;
    for (qsizetype i = 0; i < m_round.size();) {
        const WakeMachine &machine = m_round[i].machine;
        bool in = std::any_of(hosts.cbegin(), hosts.cend(),
                              [&](const QHostAddress &h) { return sameHost(machine.address, h); });
        // Also reached when a noted address is not among the hosts, so a machine that came back
        // under another address is still recognised by its hardware address. The table is read at
        // most once per call.
        if (!in) {
            if (!table)
                table = NeighbourTable::read(m_neighbourTable);
            in = std::any_of(hosts.cbegin(), hosts.cend(),
                             [&](const QHostAddress &h) { return table->macOf(h) == machine.mac; });
        }
        if (!in) {
            ++i;
            continue;
        }
        if (back)
            WriteLog(QStringLiteral("Wake on return: %1 logged back in, %2 s after its first "
                                    "packet")
                         .arg(machine.text())
                         .arg(m_round[i].firstPacket.secsTo(now)),
                     Priority::Notice);
        else
            qCDebug(lcWake) << machine.text() << "is logged in: not woken";
        const MacAddress mac = machine.mac;
        m_round.removeAt(i);
        drop(mac);
    }
    // With `back` false the caller, startWaking, deals with an empty round itself, before waking
    // has begun.
    if (back && m_round.isEmpty())
        stopWaking();
}

void WakeOnReturn::drop(const MacAddress &mac)
{
    // Saved after each removal, so that a restart does not wake machines already back or given up.
    m_machines.removeIf([&](const WakeMachine &m) { return m.mac == mac; });
    save();
}

void WakeOnReturn::save()
{
    QString error;
    // A success rearms the message: a run of failures is logged once, and a later run again.
    if (WakeMachines::save(m_file, m_machines, &error)) {
        m_saveFailureLogged = false;
        return;
    }
    if (!m_saveFailureLogged)
        WriteLog(QStringLiteral("Wake on return: the machines to wake could not be kept (%1): "
                                "a restart of this program forgets them")
                     .arg(error),
                 Priority::Err);
    m_saveFailureLogged = true;
}
