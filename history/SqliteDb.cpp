#include "history/SqliteDb.h"

#include <sqlite3.h>

SqliteDb::~SqliteDb()
{
    close();
}

bool SqliteDb::open(const QString &path, std::chrono::milliseconds busyTimeout)
{
    return openWith(path, busyTimeout, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool SqliteDb::openReadOnly(const QString &path, std::chrono::milliseconds busyTimeout)
{
    return openWith(path, busyTimeout, SQLITE_OPEN_READONLY);
}

bool SqliteDb::openWith(const QString &path, std::chrono::milliseconds busyTimeout, int flags)
{
    close();
    // The connection is used from one thread at a time: SQLite's own mutexes are not needed.
    flags |= SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                       : QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM));
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, int(busyTimeout.count()));
    return true;
}

void SqliteDb::close()
{
    // close_v2 waits for statements still alive, so the order of destruction does not matter.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteDb::exec(const char *sql)
{
    if (!m_db) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}
