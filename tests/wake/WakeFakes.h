#pragma once

#include "wake/WakeSender.h"

#include <QDateTime>
#include <QList>

// The machines logged in to our server, as the test sets them.
struct FakeWakePeers final : WakePeers
{
    QList<QHostAddress> hosts;
    QList<QHostAddress> loggedInHosts() const override { return hosts; }
};
