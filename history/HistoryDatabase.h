#pragma once

#include <QSqlDatabase>
#include <QString>

// The history file's connection and tables. Readings are stored in tenths as whole
// numbers, which SQLite packs in two bytes, so a year of minute rows stays small.
//
//   raw(t, vin, vout, load, batt, freq, temp, bits)      one row per decoded reply
//   minute(m, n, <quantity>_min, _mean, _max ..., bits) one row per minute, m = t / 60
class HistoryDatabase
{
public:
    static constexpr double Scale = 10.0;

    // Opens (creating when needed) the file under its own connection name, in WAL mode.
    // False with *error set when the file cannot be opened or is not a database.
    static bool open(QSqlDatabase &db, const QString &path, const QString &connectionName,
                     QString *error);
    // Closes the connection and forgets its name.
    static void close(QSqlDatabase &db);

    static QString fileName() { return QStringLiteral("History.db"); }
    // The column stem of quantity `index`: "vin", "vout", "load", "batt", "freq", "temp".
    static QString column(int index);
};
