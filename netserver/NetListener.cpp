/*
 * Wraps each accepted descriptor in an unencrypted QSslSocket, owned by the listener, and queues
 * it as pending.
 */
#include "netserver/NetListener.h"

#include <QSslSocket>

void NetListener::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}
