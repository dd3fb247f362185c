/*
 * Passes a command on to the wrapped sink and announces it through commandSent after that sink has
 * accepted it.
 */
#include "upslink/WatchedCommandSink.h"

WatchedCommandSink::WatchedCommandSink(UpsCommandSink &commands, QObject *parent)
    : QObject(parent), m_commands(commands)
{
}

bool WatchedCommandSink::send(const UpsCommand &command)
{
    if (!m_commands.send(command))
        return false;
    emit commandSent(command);
    return true;
}
