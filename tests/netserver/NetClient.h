#pragma once

#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshot.h"

#include <QTcpSocket>
#include <QTest>

#include <memory>

// A client of the server under test on 127.0.0.1, driven from the test's own event loop.
class NetClient
{
public:
    explicit NetClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }

    // Sends the line and a LF, and gives the whole answer: one line, or a list up to its END.
    QByteArray request(const QByteArray &line)
    {
        m_socket.write(line + '\n');
        return answer();
    }

    QByteArray answer()
    {
        (void)QTest::qWaitFor([this] { return complete(); }, 5000);
        const QByteArray out = m_received;
        m_received.clear();
        return out;
    }

    // True once the server has closed the connection.
    bool closedByServer(int ms = 5000)
    {
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

private:
    bool complete()
    {
        m_received += m_socket.readAll();
        if (!m_received.endsWith('\n'))
            return false;
        if (!m_received.startsWith("BEGIN LIST"))
            return true;
        const qsizetype lastStart = m_received.lastIndexOf('\n', m_received.size() - 2) + 1;
        return m_received.mid(lastStart).startsWith("END LIST");
    }

    QTcpSocket m_socket;
    QByteArray m_received;
};

inline NetworkServerConfig localConfig()
{
    NetworkServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    config.users.insert(QStringLiteral("mon"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("pass word"), {}});
    config.users.insert(QStringLiteral("admin"),
                        {NetworkServerConfig::Role::Primary, QStringLiteral("s\"e\\cret"), {}});
    return config;
}

// A UPS on mains, as the main window shows it after a few replies.
inline UpsSnapshot mainsSnapshot()
{
    UpsSnapshot s;
    s.linkUp = true;
    s.inputVoltage = QStringLiteral("220.5");
    s.outputVoltage = QStringLiteral("220");
    s.load = QStringLiteral("45");
    s.batteryCharge = QStringLiteral("96");
    s.inputFrequency = QStringLiteral("50.1");
    s.temperature = QStringLiteral("25");
    s.model = QStringLiteral("KX 1000 \"Pro\"");
    s.firmware = QStringLiteral("V2.1");
    s.shutdownDelaySeconds = 30;
    return s;
}

inline quint16 portOf(const NetworkUpsServer &server)
{
    return server.listening().value(0).port;
}
