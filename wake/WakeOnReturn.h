#pragma once

#include "wake/NeighbourTable.h"
#include "wake/WakeConfig.h"
#include "wake/WakeMachines.h"
#include "wake/WakeSender.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// Wakes the machines an outage took down once mains is back: when the outage begins it notes
// which to wake (those platform.ini names, and with Learned=1 those logged in to our server,
// by their hardware addresses from the neighbour table) in the program folder; once mains has
// been back StableSec and the battery holds MinCharge, each is sent a magic packet every
// Interval until it logs in to our server again, or for GiveUpAfter. A mains failure meanwhile
// stops the packets; the next return starts them afresh. Each machine's woken, logged back in
// and gave up go to System.log. The time is wallClock()'s.
class WakeOnReturn : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds Interval{30};
    static constexpr std::chrono::minutes GiveUpAfter{10};

    // `machinesFile` keeps what is left to wake between runs; what it holds is woken at the
    // next return even when this run saw no outage.
    WakeOnReturn(WakeConfig config, WakeSender &sender, const WakePeers &peers,
                 QString machinesFile, QString neighbourTable = NeighbourTable::systemPath(),
                 QObject *parent = nullptr);

    // At each decoded status reply, after the power-state step: how mains stands, and the
    // battery's charge where the reply has it.
    void statusRead(bool mainsFailed, std::optional<float> charge);
    // The timer's, every Interval while machines are being woken: who is back, who is given
    // up, and the next packets.
    void tick();

    // The packets are going out.
    bool waking() const { return m_waking; }
    // What is left to wake, in the order noted.
    const QList<WakeMachine> &machines() const { return m_machines; }

private:
    struct Waking
    {
        WakeMachine machine;
        QDateTime firstPacket;
        bool failureLogged = false;
    };

    void outageBegan();
    void startWaking(const QDateTime &now, float charge);
    void stopWaking();
    void send(Waking &waking);
    // Drops from the round and the list the machines logged in now, logging each as `back`.
    void dropLoggedIn(const QDateTime &now, bool back);
    void drop(const MacAddress &mac);
    void save();

    WakeConfig m_config;
    WakeSender &m_sender;
    const WakePeers &m_peers;
    QString m_file;
    QString m_neighbourTable;
    QTimer m_timer;
    QList<WakeMachine> m_machines;
    QList<Waking> m_round;
    bool m_waking = false;
    bool m_mainsFailed = false;
    std::optional<QDateTime> m_mainsBackSince;
    std::optional<float> m_charge; // the last the UPS said
    bool m_chargeWaitLogged = false;
    bool m_saveFailureLogged = false;
};
