#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A power event of the event log placed on the History window's time axis.
struct PowerEventMark
{
    qint64 time = 0; // seconds since the epoch, local time read as logged
    QString text;    // as logged
};

// The event log's mains failures, low batteries and shutdowns (in either language)
// with from <= time < to, oldest first. `log` is System.log's bytes; records that do
// not parse are skipped.
std::vector<PowerEventMark> powerEventMarks(const QByteArray &log, qint64 from, qint64 to);
