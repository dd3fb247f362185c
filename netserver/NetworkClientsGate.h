#pragma once

#include "netserver/NetworkUpsServer.h"
#include "power/PowerOffGate.h"

// Holds our power-off until the other machines on the UPS have logged out of the network
// server, for at most its HostSync.
class NetworkClientsGate final : public PowerOffGate
{
public:
    explicit NetworkClientsGate(NetworkUpsServer &server) : m_server(server) {}

    void whenClear(std::function<void()> next) override
    {
        m_server.waitForClientsThen(std::move(next), m_server.hostSync());
    }

private:
    NetworkUpsServer &m_server;
};
