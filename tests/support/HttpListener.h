/*
 * Each accepted socket gets its own buffer, which read() fills on every readyRead until the head
 * and the announced body are complete. The request is then stored in `requests`, a status is taken
 * from the front of `answers`, and the connection is ended. Everything runs from signals, so the
 * test's event loop has to turn.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A small HTTP/1.1 server: takes each request whole, answers it with the next of `answers`
// (200 once they run out) and closes the connection.
class HttpListener : public QObject
{
public:
    struct Request
    {
        QByteArray head;
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/hook").arg(port()); }

    QList<int> answers;
    QList<Request> requests;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &in = m_buffers[socket];
        in += socket->readAll();
        // The blank line ending the head may arrive in a later chunk; until then the bytes stay
        // buffered.
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = in.left(headEnd);
        qsizetype length = 0;
        // Without this header the length stays 0 and the request counts as complete at its head.
        // "Content-Length: 12" gives 12, the trim also dropping the trailing carriage return.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (in.size() < headEnd + 4 + length)
            return;
        requests.append({head, in.mid(headEnd + 4, length)});
        // `in` refers into the hash, so it must not be used after this removal; the request has
        // already copied its bytes.
        m_buffers.remove(socket);
        const int status = answers.isEmpty() ? 200 : answers.takeFirst();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
