#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

// Event codes of DateRec.rec.
enum DateRecordCode : int16_t
{
    ScheduledShutdown = 0,
    MainsFailure = 1,
    LowBattery = 2, // also a UPS fault
};

// Appends one 20-byte record (the date, the hour and the event code) to
// DateRec.rec in the program folder. Never fails the caller: a file that cannot
// be written is skipped; its first failure, and its first good record after
// failures, each put one line into System.log (recordWrites() holds the state).
void WriteDateRecord(int16_t code);

// The exact 20 bytes of a record written at `when`; empty for a code that is
// not one digit, which would break the file's fixed record length.
QByteArray dateRecord(const QDateTime &when, int16_t code);
