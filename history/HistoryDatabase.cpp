#include "history/HistoryDatabase.h"

#include "history/HistorySample.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = q.lastError().text();
    return false;
}

} // namespace

QString HistoryDatabase::column(int index)
{
    static const char *const stems[HistoryQuantityCount] = {"vin",  "vout", "load",
                                                            "batt", "freq", "temp"};
    return QLatin1String(stems[index]);
}

bool HistoryDatabase::open(QSqlDatabase &db, const QString &path, const QString &connectionName,
                           QString *error)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // A writer holding the file (another instance, a backup tool) must not freeze the
    // window's thread: fail quickly and try again with the next batch.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    if (!db.open()) {
        *error = db.lastError().text();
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
    return exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error) &&
           exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), error) &&
           exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS raw(%1)").arg(raw.join(u", ")),
                error) &&
           exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS minute(%1)").arg(minute.join(u", ")),
                error);
}

void HistoryDatabase::close(QSqlDatabase &db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}
