#include "wake/UdpWakeSender.h"

UdpWakeSender::UdpWakeSender(QHostAddress broadcast, uint16_t port)
    : m_broadcast(std::move(broadcast)), m_port(port)
{
}

QString UdpWakeSender::send(const MacAddress &mac)
{
    const QByteArray packet = mac.magicPacket();
    if (m_socket.writeDatagram(packet, m_broadcast, m_port) == packet.size())
        return QString();
    const QString why = m_socket.errorString();
    // A socket that failed once (a network not up yet) starts afresh at the next packet.
    m_socket.abort();
    return why;
}
