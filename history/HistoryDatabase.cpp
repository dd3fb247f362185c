#include "history/HistoryDatabase.h"

#include "history/BatteryRecords.h"
#include "history/HistorySample.h"
#include "history/SqliteDb.h"

#include <QStringList>

#include <chrono>

using namespace std::chrono_literals;

QString HistoryDatabase::column(int index)
{
    static const char *const stems[HistoryQuantityCount] = {"vin",  "vout", "load",
                                                            "batt", "freq", "temp"};
    return QLatin1String(stems[index]);
}

bool HistoryDatabase::open(SqliteDb &db, const QString &path, QString *error)
{
    // A writer holding the file (another instance, a backup tool) must not freeze the
    // window's thread: fail quickly and try again with the next batch.
    if (!db.open(path, 50ms)) {
        *error = db.errorText();
        return false;
    }
    QStringList raw{QStringLiteral("t INTEGER PRIMARY KEY")};
    QStringList minute{QStringLiteral("m INTEGER PRIMARY KEY"), QStringLiteral("n INTEGER")};
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        raw << column(i) + QStringLiteral(" INTEGER");
        for (const char *part : {"_min", "_mean", "_max"})
            minute << column(i) + QLatin1String(part) + QStringLiteral(" INTEGER");
    }
    raw << QStringLiteral("bits INTEGER");
    minute << QStringLiteral("bits INTEGER");
    // The journal mode query is the first statement that reads the file, so a file
    // that is not a database fails here.
    if (db.exec("PRAGMA journal_mode=WAL") && db.exec("PRAGMA synchronous=NORMAL") &&
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS raw(%1)").arg(raw.join(u", "))) &&
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS minute(%1)").arg(minute.join(u", ")))) {
        // An older file on a medium we may not write still reads: its battery tables are
        // then missing, and reading them gives no rows.
        BatteryRecords::createTables(db);
        return true;
    }
    *error = db.errorText();
    db.close();
    return false;
}
