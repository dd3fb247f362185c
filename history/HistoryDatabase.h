#pragma once

#include <QString>

class SqliteDb;

// The history file's connection and tables. Readings are stored in tenths as whole
// numbers, which SQLite packs in two bytes, so a year of minute rows stays small.
//
//   raw(t, vin, vout, load, batt, freq, temp, bits)      one row per decoded reply
//   minute(m, n, <quantity>_min, _mean, _max ..., bits) one row per minute, m = t / 60
//   transfer, selftest                                   the battery's (BatteryRecords)
class HistoryDatabase
{
public:
    static constexpr double Scale = 10.0;

    // Opens (creating when needed) the file in WAL mode and makes its tables. False with
    // *error set, and db closed, when the file cannot be opened or is not a database.
    static bool open(SqliteDb &db, const QString &path, QString *error);

    static QString fileName() { return QStringLiteral("History.db"); }
    // The column stem of quantity `index`: "vin", "vout", "load", "batt", "freq", "temp".
    static QString column(int index);
};
