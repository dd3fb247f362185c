/*
 * Prepares, steps and reads one statement over SQLite's C interface. A failure sticks: once
 * m_failed is set, next() gives false until reset() clears it. Columns may be read only after
 * next() gave true, and the SqliteDb must outlive the statement.
 */
#include "history/SqliteStatement.h"

#include "history/SqliteDb.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(SqliteDb &db, const QString &sql) : m_db(db)
{
    if (!db.isOpen()) {
        m_failed = true;
        m_error = QStringLiteral("the file is not open");
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr) !=
        SQLITE_OK)
        fail();
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int index, qint64 value)
{
    // SQLite counts parameters from 1 but columns from 0, so only the binds shift.
    sqlite3_bind_int64(m_stmt, index + 1, value);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index + 1);
}

bool SqliteStatement::next()
{
    if (!m_stmt || m_failed)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

bool SqliteStatement::exec()
{
    while (next()) {
    }
    // Taken before reset(), which clears the flag; m_error keeps its text.
    const bool ok = !m_failed;
    reset();
    return ok;
}

void SqliteStatement::reset()
{
    // A statement that never prepared stays failed.
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    m_failed = false;
}

qint64 SqliteStatement::changes() const
{
    return sqlite3_changes64(m_db.handle());
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its length, because the conversion to UTF-8 can change the byte
    // count.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

void SqliteStatement::fail()
{
    m_failed = true;
    // Copied at once: the connection's message changes with later calls.
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
}
