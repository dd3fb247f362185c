/*
 * Builds a map from IP address to hardware address out of two sources: the text of an ARP table
 * for IPv4 and, for the system's own table, a netlink dump for IPv6. Both fill the same hash,
 * which macOf then searches. The result is a snapshot: later changes in the kernel show only in a
 * new read. A source that fails adds nothing and reports no error.
 */
#include "wake/NeighbourTable.h"

#include "wake/WakeLog.h"

#include <QFile>

#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Far beyond any real table: a file or a dump that is not one costs no more than this.
constexpr qint64 MaxTableBytes = 1024 * 1024;

QHostAddress normalised(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4) : address;
}

// Netlink's 4-byte alignment, spelt out: its macros are C casts.
constexpr std::size_t aligned(std::size_t n)
{
    // Rounds up to the next multiple of four: 10 becomes 12, and 12 stays 12.
    return (n + 3) & ~std::size_t(3);
}

} // namespace

NeighbourTable NeighbourTable::read(const QString &path)
{
    QFile file(path);
    NeighbourTable table;
    if (file.open(QIODevice::ReadOnly))
        table = parse(file.read(MaxTableBytes));
    // A table read from another path holds just what that file says, with none of this machine's
    // own neighbours mixed in.
    if (path == systemPath())
        table.addIpv6FromKernel();
    return table;
}

NeighbourTable NeighbourTable::parse(const QByteArray &text)
{
    NeighbourTable table;
    const QList<QByteArray> lines = text.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The kernel pads its columns with runs of blanks; simplified() reduces each run to one,
        // so the indexes below hold. The empty piece after the last newline has a single column
        // and is skipped.
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        // IP address, HW type, Flags, HW address, Mask, Device.
        if (columns.size() < 4)
            continue;
        const QHostAddress address(QString::fromLatin1(columns[0]));
        const auto mac = MacAddress::parse(QString::fromLatin1(columns[3]));
        if (address.protocol() == QAbstractSocket::IPv4Protocol && mac)
            table.m_entries.insert(address, *mac);
    }
    return table;
}

void NeighbourTable::addIpv6FromKernel()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    // The kernel answers a dump at once; a second is the bound should it not.
    const timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The request goes out as these bytes: the netlink header, directly followed by the neighbour
    // message that names the family wanted.
    struct
    {
        nlmsghdr header;
        ndmsg neighbour;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.neighbour.ndm_family = AF_INET6;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) < 0) {
        ::close(fd);
        return;
    }
    constexpr std::size_t HeaderLength = aligned(sizeof(nlmsghdr));
    constexpr std::size_t AttributeHeader = aligned(sizeof(rtattr));
    // One recv takes one datagram, and what does not fit the buffer is lost, so the buffer is
    // large. A dump may span several datagrams, hence the loop.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    bool done = false;
    while (!done && total < MaxTableBytes) {
        const ssize_t got = ::recv(fd, buffer.data(), std::size_t(buffer.size()), 0);
        if (got <= 0)
            break;
        total += got;
        const char *bytes = buffer.constData();
        const auto size = std::size_t(got);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            nlmsghdr header;
            std::memcpy(&header, bytes + at, sizeof header);
            // A length below the header's own size would keep the walk from advancing, and one
            // past the received bytes would read beyond them. Either ends this datagram.
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > size)
                break;
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const std::size_t end = at + header.nlmsg_len;
            if (header.nlmsg_type == RTM_NEWNEIGH &&
                header.nlmsg_len >= HeaderLength + sizeof(ndmsg)) {
                ndmsg neighbour;
                std::memcpy(&neighbour, bytes + at + HeaderLength, sizeof neighbour);
                // Entries in these states give no resolved neighbour to wake. Stale ones are kept,
                // since they still carry the hardware address. When false, the attribute loop does
                // not run, so address stays null and nothing is inserted.
                const bool usable =
                    neighbour.ndm_family == AF_INET6 &&
                    !(neighbour.ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP));
                QHostAddress address;
                std::optional<MacAddress> mac;
                for (std::size_t a = at + HeaderLength + aligned(sizeof(ndmsg));
                     usable && a + sizeof(rtattr) <= end;) {
                    rtattr attribute;
                    std::memcpy(&attribute, bytes + a, sizeof attribute);
                    if (attribute.rta_len < sizeof attribute || a + attribute.rta_len > end)
                        break;
                    const char *payload = bytes + a + AttributeHeader;
                    // rta_len counts the four-byte attribute header: 20 leaves 16 for an IPv6
                    // address, 10 leaves 6 for a hardware address. The step to the next attribute
                    // is the padded length, 12 for the latter.
                    const std::size_t length = attribute.rta_len - AttributeHeader;
                    if (attribute.rta_type == NDA_DST && length == 16) {
                        Q_IPV6ADDR v6;
                        std::memcpy(v6.c, payload, 16);
                        address = QHostAddress(v6);
                    } else if (attribute.rta_type == NDA_LLADDR && length == 6) {
                        MacAddress m;
                        std::memcpy(m.bytes.data(), payload, 6);
                        if (m != MacAddress())
                            mac = m;
                    }
                    a += aligned(attribute.rta_len);
                }
                // The two attributes may come in either order, so the entry is made after the
                // walk, and only with both present.
                if (!address.isNull() && mac)
                    m_entries.insert(address, *mac);
            }
            at += aligned(header.nlmsg_len);
        }
    }
    ::close(fd);
    qCDebug(lcWake) << m_entries.size() << "neighbours, IPv6 ones from netlink included";
}

std::optional<MacAddress> NeighbourTable::macOf(const QHostAddress &address) const
{
    const auto it = m_entries.constFind(normalised(address));
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}
