#pragma once

#include "upslink/UpsCommandSink.h"

class SerialLine;

// The commands on a serial UPS line: each one's text and a carriage return, in one write.
class SerialCommandSink final : public UpsCommandSink
{
public:
    explicit SerialCommandSink(SerialLine &line) : m_line(line) {}

    bool send(const UpsCommand &command) override;

private:
    SerialLine &m_line;
};
