#pragma once

#include "wake/MacAddress.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <optional>

// The kernel's IPv4 neighbour table, /proc/net/arp: which hardware address each address of
// the local networks answered from. Read as a file, without a shell or a child process.
class NeighbourTable
{
public:
    static QString systemPath() { return QStringLiteral("/proc/net/arp"); }

    // An unreadable file gives an empty table; incomplete entries (no address yet) are left out.
    static NeighbourTable read(const QString &path = systemPath());
    // The table's text as the kernel writes it, its heading line first.
    static NeighbourTable parse(const QByteArray &text);

    // An IPv4-mapped IPv6 address is looked up as its IPv4 address.
    std::optional<MacAddress> macOf(const QHostAddress &address) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QHash<quint32, MacAddress> m_entries;
};
