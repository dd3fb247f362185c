#pragma once

#include "wake/WakeSender.h"

#include <QHostAddress>
#include <QUdpSocket>

// Magic packets as UDP datagrams to a broadcast address, the form every network card's wake
// filter takes.
class UdpWakeSender final : public WakeSender
{
public:
    UdpWakeSender(QHostAddress broadcast, uint16_t port);

    QString send(const MacAddress &mac) override;

private:
    QHostAddress m_broadcast;
    uint16_t m_port;
    QUdpSocket m_socket;
};
