#pragma once

#include "wake/MacAddress.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <optional>

// The kernel's neighbour table: which hardware address each address of the local networks
// answered from. IPv4's is the file /proc/net/arp; IPv6's has no file and comes over a netlink
// socket. Read without a shell or a child process.
class NeighbourTable
{
public:
    static QString systemPath() { return QStringLiteral("/proc/net/arp"); }

    // The IPv4 table of `path` (unreadable: none); for the system's own file, the kernel's IPv6
    // neighbours too. Incomplete and failed entries are left out.
    static NeighbourTable read(const QString &path = systemPath());
    // The table's text as the kernel writes /proc/net/arp, its heading line first.
    static NeighbourTable parse(const QByteArray &text);

    // An IPv4-mapped IPv6 address is looked up as its IPv4 address.
    std::optional<MacAddress> macOf(const QHostAddress &address) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    void addIpv6FromKernel();

    QHash<QHostAddress, MacAddress> m_entries;
};
