#pragma once

#include <QString>

#include <chrono>

struct sqlite3;

// One connection to an SQLite file, closed with the object. Only what the history needs:
// open, statements without rows, transactions, and the library's own error texts.
class SqliteDb
{
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Opens the file read-write, creating it when missing. A writer holding the file is
    // waited for at most busyTimeout at each statement. False with errorText() set when
    // even the connection fails (a missing folder); a file that is not a database opens
    // and fails at its first read.
    bool open(const QString &path, std::chrono::milliseconds busyTimeout);
    // A reader that must leave the file as it is: never created, never written.
    bool openReadOnly(const QString &path, std::chrono::milliseconds busyTimeout);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs one or more statements, dropping any rows they give.
    bool exec(const char *sql);
    bool exec(const QString &sql) { return exec(sql.toUtf8().constData()); }
    bool transaction() { return exec("BEGIN"); }
    bool commit() { return exec("COMMIT"); }
    bool rollback() { return exec("ROLLBACK"); }

    // The text of the last failure on this connection, as SQLite words it.
    QString errorText() const { return m_error; }
    sqlite3 *handle() const { return m_db; }

private:
    bool openWith(const QString &path, std::chrono::milliseconds busyTimeout, int flags);

    sqlite3 *m_db = nullptr;
    QString m_error;
};
