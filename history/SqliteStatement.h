#pragma once

#include <QString>

#include <QtGlobal>

class SqliteDb;
struct sqlite3_stmt;

// One prepared statement of an SqliteDb, finalized with the object. Parameters and
// columns are counted from 0. A statement that did not prepare fails every step, with
// the reason in errorText().
class SqliteStatement
{
public:
    SqliteStatement(SqliteDb &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, qint64 value);
    void bindNull(int index);

    // Steps to the next row: false at the end and on a failure (then failed() is true).
    bool next();
    // Runs the statement to its end, then resets it (keeping the bound values) so that it
    // can run again: false on a failure.
    bool exec();
    // Makes the statement ready to run again, keeping the bound values.
    void reset();
    bool failed() const { return m_failed; }
    QString errorText() const { return m_error; }
    // The rows the last INSERT, UPDATE or DELETE of the connection changed.
    qint64 changes() const;

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    void fail();

    SqliteDb &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
    QString m_error;
};
