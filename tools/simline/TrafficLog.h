#pragma once

#include <QByteArray>
#include <QString>

// The --log file: one line per command received, reply sent and event applied,
// "<local time yyyy-MM-ddTHH:mm:ss.zzz> <RX|TX|EV|DROP> <bytes as wireText>".
// Each line is one write() on an O_APPEND descriptor, so readers never see half a line.
class TrafficLog
{
public:
    TrafficLog() = default;
    ~TrafficLog();
    TrafficLog(const TrafficLog &) = delete;
    TrafficLog &operator=(const TrafficLog &) = delete;

    bool open(const QString &path, QString *error);
    void write(const char *kind, const QByteArray &bytes);

private:
    int m_fd = -1;
};
