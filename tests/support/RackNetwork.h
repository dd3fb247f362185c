#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class UpsmonProcess;

// Machines on one UPS, as hosts of their own on one machine: the test process enters a network
// namespace of its own, with loopback and a bridge, and each secondary upsmon runs in network and
// mount namespaces of its own behind a veth on that bridge, with its own /run/nut (upsmon keeps
// its pid file there whatever it is told). Nothing is left on the machine: every namespace ends
// with the last process in it.
namespace RackNetwork {

// Called first in main(), before any thread starts: the process's own network then, the bridge
// up with serverAddress(). Empty when done, else why namespaces cannot be made here.
QString enter();
// What enter() gave.
QString unavailable();
// Ours on the bridge.
QHostAddress serverAddress();
// Host `index`'s (from 0) on the bridge: 65000 of them fit.
QHostAddress hostAddress(int index);

} // namespace RackNetwork

// upsmon secondaries, each a host of its own on the bridge, started together.
class RackHosts
{
public:
    RackHosts();
    ~RackHosts();
    RackHosts(const RackHosts &) = delete;
    RackHosts &operator=(const RackHosts &) = delete;

    // One host for each folder (its upsmon.conf written already), its network set up, its
    // upsmon waiting for go(). Empty when all are ready, else what failed.
    QString prepare(const QString &upsmon, const QStringList &folders);
    // Starts every upsmon at once.
    void go();
    int size() const { return int(m_hosts.size()); }
    UpsmonProcess &host(int index) { return *m_hosts[std::size_t(index)]; }
    // How many have ended, and the first one's output.
    int ended(QByteArray *firstOutput = nullptr);

private:
    std::vector<std::unique_ptr<UpsmonProcess>> m_hosts;
};
