#pragma once

#include "upslink/UpsCommandSink.h"

#include <QObject>

// The run's way to the UPS, saying which commands went out: the power-state step must know
// that a self-test the UPS shows is one it was sent.
class WatchedCommandSink final : public QObject, public UpsCommandSink
{
    Q_OBJECT
public:
    explicit WatchedCommandSink(UpsCommandSink &commands, QObject *parent = nullptr);

    bool send(const UpsCommand &command) override;

signals:
    // The command went out; one that did not is not told.
    void commandSent(const UpsCommand &command);

private:
    UpsCommandSink &m_commands;
};
