#pragma once

#include "records/EventLog.h"

#include <QStringList>

// The texts of the log records written while it lives, through the log's echo.
struct LogLines
{
    LogLines()
    {
        setLogEcho([this](const QString &text, Priority, bool) { lines << text; });
    }
    ~LogLines() { setLogEcho({}); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines;
};
