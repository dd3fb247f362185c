/*
 * Hands each command to UpsProtocol on the held line and returns its result.
 */
#include "upslink/SerialCommandSink.h"

#include "upslink/UpsProtocol.h"

bool SerialCommandSink::send(const UpsCommand &command)
{
    return UpsProtocol::send(m_line, command);
}
