// The history's own connection to SQLite: the values it stores come back as they went in,
// to it and to Qt SQL, and each failure carries SQLite's words for it.
#include "history/SqliteDb.h"
#include "history/SqliteStatement.h"

#include "support/SqlValue.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <limits>
#include <optional>

using namespace std::chrono_literals;

// Lets a column of test data hold an optional, so that a missing reading and a stored 0 are
// different rows.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestSqliteDb : public QObject
{
    Q_OBJECT
private slots:
    void valuesComeBackAsStored_data();
    void valuesComeBackAsStored();
    void theBitsOfAMinuteReadAsText();
    void failuresCarrySqlitesWords_data();
    void failuresCarrySqlitesWords();
    void aWriterHoldingTheFileFailsTheStatementQuickly();

private:
    // The folder is shared by the tests and removed with the object, so each test picks a file
    // name of its own.
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

// Covers both ends of the 64-bit range, since a value cut to 32 bits or passed through a double on
// its way would not come back the same.
void TestSqliteDb::valuesComeBackAsStored_data()
{
    QTest::addColumn<std::optional<qint64>>("stored");
    QTest::addColumn<QString>("type"); // as SQLite keeps it
    QTest::newRow("tenths of a volt") << std::optional<qint64>(2195) << QStringLiteral("integer");
    QTest::newRow("below zero") << std::optional<qint64>(-405) << QStringLiteral("integer");
    QTest::newRow("zero, not missing") << std::optional<qint64>(0) << QStringLiteral("integer");
    QTest::newRow("seconds since the epoch")
        << std::optional<qint64>(1709251200) << QStringLiteral("integer");
    QTest::newRow("beyond 32 bits")
        << std::optional<qint64>(std::numeric_limits<qint64>::max()) << QStringLiteral("integer");
    QTest::newRow("least 64-bit") << std::optional<qint64>(std::numeric_limits<qint64>::min())
                                  << QStringLiteral("integer");
    // An empty optional stands for NULL, which SQLite must report as type null and not as the
    // integer 0.
    QTest::newRow("missing reading") << std::optional<qint64>() << QStringLiteral("null");
}

// Writes two rows with one prepared statement and reads the second back twice: through
// SqliteStatement on the same connection, then through Qt SQL once that connection is closed.
void TestSqliteDb::valuesComeBackAsStored()
{
    QFETCH(std::optional<qint64>, stored);
    QFETCH(QString, type);
    const QString file = path("values.db");
    // The data rows share this file name, and CREATE TABLE would fail on the table left by the row
    // before.
    QFile::remove(file);
    {
        SqliteDb db;
        QVERIFY2(db.open(file, 50ms), qPrintable(db.errorText()));
        QVERIFY2(db.exec("CREATE TABLE v(k INTEGER PRIMARY KEY, x INTEGER)"),
                 qPrintable(db.errorText()));
        // Bound over a value bound before, as the recorder's insert does row after row.
        SqliteStatement insert(db, QStringLiteral("INSERT INTO v VALUES(?, ?)"));
        // Parameters are numbered from 0 here, while SQLite's own bind functions count from 1.
        insert.bind(0, 1);
        insert.bind(1, 77);
        QVERIFY2(insert.exec(), qPrintable(insert.errorText()));
        insert.bind(0, 2);
        // SQLite keeps a parameter's value from one run to the next until it is bound anew.
        // Without bindNull the missing reading would be stored as the 77 of the first row.
        if (stored)
            insert.bind(1, *stored);
        else
            insert.bindNull(1);
        QVERIFY2(insert.exec(), qPrintable(insert.errorText()));

        SqliteStatement read(db, QStringLiteral("SELECT x, typeof(x) FROM v WHERE k = ?"));
        read.bind(0, 2);
        QVERIFY2(read.next(), qPrintable(read.errorText()));
        QCOMPARE(read.isNull(0), !stored);
        // A NULL reads as 0 through int64 and real, so a caller has to ask isNull to tell a
        // missing value from a zero.
        QCOMPARE(read.int64(0), stored.value_or(0));
        // The largest 64-bit value has no exact double; both sides round it to the same one, so
        // the comparison holds.
        QCOMPARE(read.real(0), double(stored.value_or(0)));
        QCOMPARE(read.text(1), type);
        // next gives false both at the end of the rows and on an error. Only failed, asked
        // afterwards, tells the two apart.
        QVERIFY(!read.next());
        QVERIFY(!read.failed());
    }
    const QVariantList other =
        sqlRow(file, QStringLiteral("SELECT x, typeof(x) FROM v WHERE k = 2"));
    QCOMPARE(other.size(), 2);
    QCOMPARE(other[0].isNull(), !stored);
    if (stored)
        QCOMPARE(other[0].toLongLong(), *stored);
    QCOMPARE(other[1].toString(), type);
}

// Reads as text a list built by group_concat, an integer result, and a NULL.
void TestSqliteDb::theBitsOfAMinuteReadAsText()
{
    SqliteDb db;
    QVERIFY(db.open(path("bits.db"), 50ms));
    // One exec call runs both statements. The 1 is inserted twice so that DISTINCT has something
    // to drop.
    QVERIFY(db.exec("CREATE TABLE b(x INTEGER); INSERT INTO b VALUES(0), (1), (1), (5)"));
    SqliteStatement q(db, QStringLiteral("SELECT group_concat(DISTINCT x), max(x) FROM b"));
    QVERIFY2(q.next(), qPrintable(q.errorText()));
    QCOMPARE(q.text(0), QStringLiteral("0,1,5"));
    QCOMPARE(q.text(1), QStringLiteral("5"));
    SqliteStatement none(db, QStringLiteral("SELECT group_concat(x) FROM b WHERE x > 9"));
    // An aggregate without GROUP BY gives one row even when nothing matches, so next succeeds and
    // the emptiness shows as NULL, read as empty text.
    QVERIFY(none.next());
    QVERIFY(none.isNull(0));
    QCOMPARE(none.text(0), QString());
}

// An empty sql column marks the case where the open itself must fail; the others open and fail at
// the statement.
void TestSqliteDb::failuresCarrySqlitesWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // empty: made by SQLite
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error");
    QTest::newRow("folder missing") << QStringLiteral("no-such-folder/x.db") << QByteArray()
                                    << QString() << QStringLiteral("unable to open database file");
    // SQLite doesn't read a file's header until a statement needs it, so garbage opens without
    // complaint and the error comes with the first query.
    QTest::newRow("not a database") << QStringLiteral("garbage.db") << QByteArray(4096, '\x5a')
                                    << QStringLiteral("SELECT count(*) FROM sqlite_master")
                                    << QStringLiteral("file is not a database");
    QTest::newRow("no such table")
        << QStringLiteral("empty.db") << QByteArray() << QStringLiteral("SELECT * FROM nope")
        << QStringLiteral("no such table: nope");
}

// Checks that the error text reaches the caller from the connection and from a statement alike,
// whether the open or the SQL was at fault.
void TestSqliteDb::failuresCarrySqlitesWords()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, sql);
    QFETCH(QString, error);
    const QString file = m_dir.filePath(name);
    if (!contents.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    SqliteDb db;
    if (sql.isEmpty()) {
        QVERIFY(!db.open(file, 50ms));
        QVERIFY(!db.isOpen());
        QCOMPARE(db.errorText(), error);
        // A statement on a connection that did not open fails, and says why.
        SqliteStatement q(db, QStringLiteral("SELECT 1"));
        QVERIFY(!q.next());
        QVERIFY(q.failed());
        QVERIFY(!q.errorText().isEmpty());
        QVERIFY(!db.exec("SELECT 1"));
        return;
    }
    QVERIFY2(db.open(file, 50ms), qPrintable(db.errorText()));
    // The same SQL is tried twice, directly and then as a prepared statement, because the two keep
    // their error texts separately.
    QVERIFY(!db.exec(sql));
    QCOMPARE(db.errorText(), error);
    SqliteStatement q(db, sql);
    QVERIFY(!q.exec());
    QCOMPARE(q.errorText(), error);
    // Asking for a row after the failure must not look like an empty result: next is false, but
    // failed is true.
    QVERIFY(!q.next());
    QVERIFY(q.failed());
}

// A second connection takes the write lock, the insert fails with SQLite's message, and the first
// connection must then be usable again without being reopened.
void TestSqliteDb::aWriterHoldingTheFileFailsTheStatementQuickly()
{
    const QString file = path("held.db");
    SqliteDb db;
    QVERIFY(db.open(file, 50ms));
    QVERIFY(db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER)"));
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        // Beginning the transaction succeeds although the file is held, so it takes no write lock
        // yet; the insert is the first step that needs one, and the one that fails.
        QVERIFY(db.transaction());
        SqliteStatement insert(db, QStringLiteral("INSERT INTO t VALUES(?)"));
        insert.bind(0, 1);
        QVERIFY(!insert.exec());
        QCOMPARE(insert.errorText(), QStringLiteral("database is locked"));
        // SQLite doesn't nest transactions, so the failed one has to end here for the one begun
        // after the release to start.
        QVERIFY(db.rollback());

        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        hold.finish();
        other.close();
    }
    // The block above has ended the objects using this connection, as Qt requires before it is
    // removed.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Free again: the same connection writes.
    QVERIFY(db.transaction());
    SqliteStatement insert(db, QStringLiteral("INSERT INTO t VALUES(?)"));
    insert.bind(0, 2);
    QVERIFY2(insert.exec(), qPrintable(insert.errorText()));
    QCOMPARE(insert.changes(), 1);
    QVERIFY2(db.commit(), qPrintable(db.errorText()));
    // The table holds just the 2; the 1 from the failed insert left nothing behind.
    QCOMPARE(sqlValue(file, QStringLiteral("SELECT x FROM t")), 2);
}

// Supplies a main with a QCoreApplication for Qt SQL and no GUI; the moc include below belongs to
// the Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TestSqliteDb)
#include "test_sqlitedb.moc"
