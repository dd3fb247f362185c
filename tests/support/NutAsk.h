#pragma once

#include <QByteArray>
#include <QTcpSocket>

// One exchange of the network UPS protocol on a connected socket, waiting on it: the reply's
// lines up to the end of a list, or its one line.
inline QByteArray ask(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    QByteArray reply;
    while (socket.waitForReadyRead(3000)) {
        reply += socket.readAll();
        if (reply.endsWith('\n') && (!reply.startsWith("BEGIN") || reply.contains("END ")))
            break;
    }
    return reply;
}
