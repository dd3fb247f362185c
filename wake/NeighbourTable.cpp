#include "wake/NeighbourTable.h"

#include <QFile>

namespace {

// Far beyond any real table: a file that is not one costs no more than this.
constexpr qint64 MaxTableBytes = 1024 * 1024;

std::optional<quint32> ipv4Of(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    return v4;
}

} // namespace

NeighbourTable NeighbourTable::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return NeighbourTable();
    return parse(file.read(MaxTableBytes));
}

NeighbourTable NeighbourTable::parse(const QByteArray &text)
{
    NeighbourTable table;
    const QList<QByteArray> lines = text.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        // IP address, HW type, Flags, HW address, Mask, Device.
        if (columns.size() < 4)
            continue;
        const auto address = ipv4Of(QHostAddress(QString::fromLatin1(columns[0])));
        const auto mac = MacAddress::parse(QString::fromLatin1(columns[3]));
        if (address && mac)
            table.m_entries.insert(*address, *mac);
    }
    return table;
}

std::optional<MacAddress> NeighbourTable::macOf(const QHostAddress &address) const
{
    const auto v4 = ipv4Of(address);
    if (!v4)
        return std::nullopt;
    const auto it = m_entries.constFind(*v4);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}
