#include "dialer/CommModemLine.h"

#include "platform/CommControl.h"

CommModemLine::CommModemLine(CommControl &control) : m_control(control) {}

bool CommModemLine::setCommPort(int port)
{
    return m_control.setCommPort(port);
}

bool CommModemLine::setSettings(const QString &settings)
{
    return m_control.setSettings(settings);
}

bool CommModemLine::setPortOpen(bool open)
{
    if (open) {
        // The dialer waits for the modem's words in the receive event, not by polling the
        // buffer: every arrival must raise it, and each read must take all of it.
        m_control.setInputLen(0);
        m_control.setRThreshold(1);
    }
    return m_control.setPortOpen(open);
}

bool CommModemLine::PortOpen() const
{
    return m_control.PortOpen();
}

void CommModemLine::setInBufferCount(int count)
{
    m_control.setInBufferCount(count);
}

bool CommModemLine::Output(const QByteArray &bytes)
{
    return m_control.Output(bytes);
}
