#pragma once

#include <QTcpServer>

// A listening socket whose connections are QSslSockets in plain mode, so that a client can
// switch its connection to TLS with STARTTLS.
class NetListener : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
