#pragma once

#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshot.h"
#include "upslink/ReplyDecoder.h"
#include "upslink/UpsProtocol.h"

#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <sys/socket.h>

// A client of the server under test on 127.0.0.1, driven from the test's own event loop.
class NetClient
{
public:
    // from: the loopback address to connect from, so that tests can play several hosts.
    explicit NetClient(quint16 port, const QHostAddress &from = QHostAddress())
    {
        if (!from.isNull())
            m_socket.bind(from);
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

    // Logs in as the user, whose password is the test's own.
    bool logIn(const QByteArray &user, const QByteArray &quotedPassword)
    {
        return request("USERNAME " + user) == "OK\n" &&
               request("PASSWORD " + quotedPassword) == "OK\n";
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

// What the client's end `fd` of a connection holds now, at most `max` bytes, without waiting;
// the end of the connection sets *ended.
inline QByteArray receiveWaiting(int fd, qsizetype max, bool *ended = nullptr)
{
    QByteArray got;
    std::array<char, 4096> buffer;
    while (got.size() < max) {
        const ssize_t n =
            ::recv(fd, buffer.data(),
                   std::size_t(std::min<qsizetype>(max - got.size(), buffer.size())), MSG_DONTWAIT);
        if (n == 0 && ended)
            *ended = true;
        if (n <= 0)
            break;
        got.append(buffer.data(), n);
    }
    return got;
}

// What the TLS cases need: the openssl program for their certificates, and Qt's TLS support.
inline bool tlsInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() &&
           QSslSocket::supportsSsl();
}

// A self-signed certificate for 127.0.0.1 and its key in `dir`: `name`.pem and `name`.key.
inline bool makeCertificate(const QTemporaryDir &dir, const QString &name)
{
    QProcess make;
    make.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                dir.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                dir.filePath(name + QStringLiteral(".pem"))});
    return make.waitForFinished(20000) && make.exitStatus() == QProcess::NormalExit &&
           make.exitCode() == 0;
}

inline NetworkServerConfig localConfig()
{
    NetworkServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    // Refused logins are answered at once here; the tests of the slowing down set their own.
    config.loginFailureDelay = std::chrono::milliseconds(0);
    config.users.insert(QStringLiteral("mon"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("pass word"), {}});
    config.users.insert(QStringLiteral("admin"),
                        {NetworkServerConfig::Role::Primary, QStringLiteral("s\"e\\cret"), {}});
    return config;
}

// A UPS on mains after a few replies, the link connected: a status reply and an information
// reply through the real decoder, with the power state the status reply's bits give.
inline UpsSnapshot mainsSnapshot(const QString &statusBits = QStringLiteral("00000000"))
{
    UpsSnapshot s;
    const UpsReading status = ReplyDecoder::readStatus(
        QStringLiteral("(220.5 000.0 220.0 045 50.1 2.25 25.0 %1\r").arg(statusBits));
    s.apply(status, PowerFlags::of(status.status));
    const auto fields = UpsProtocol::informationFields(
        QStringLiteral("KX 1000 \"Pro\" ,1000,V2.1,220,50,4,12,y,z"));
    s.apply(ReplyDecoder::readInformation(*fields), s.power);
    s.linkUp = true;
    s.shutdownDelaySeconds = 30;
    return s;
}

// A started server of `config` on a UPS on mains, offering STARTTLS (and requiring it before
// credentials when `requireTls`) with a certificate made in `dir`; null when that failed.
inline std::unique_ptr<NetworkUpsServer> tlsServer(NetworkServerConfig config, bool requireTls,
                                                   const QTemporaryDir &dir)
{
    if (!makeCertificate(dir, QStringLiteral("server")))
        return nullptr;
    config.certificateFile = dir.filePath(QStringLiteral("server.pem"));
    config.keyFile = dir.filePath(QStringLiteral("server.key"));
    config.requireTls = requireTls;
    auto server = std::make_unique<NetworkUpsServer>(config);
    if (!server->start())
        return nullptr;
    server->update(mainsSnapshot());
    return server;
}

inline quint16 portOf(const NetworkUpsServer &server)
{
    return server.listening().value(0).port;
}
