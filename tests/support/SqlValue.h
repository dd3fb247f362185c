#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Qt SQL's own reading of the SQLite file at `path`, on a connection of its own: a second
// reader, apart from the program's, of what the program wrote.

// The first row `sql` gives; empty when the file does not open or the query gives no row.
inline QVariantList sqlRow(const QString &path, const QString &sql)
{
    QVariantList row;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return row;
}

// The first value `sql` gives; -1 when the file does not open or the query gives no row.
inline qint64 sqlValue(const QString &path, const QString &sql)
{
    const QVariantList row = sqlRow(path, sql);
    return row.isEmpty() ? -1 : row.front().toLongLong();
}
