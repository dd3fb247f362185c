// The locks that keep one run per program folder: taken, held by another run, or not to be had.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void acquire_data();
    void acquire();
};

void SingleInstanceTest::acquire_data()
{
    QTest::addColumn<QString>("folder");   // folder, file, missing, or lock is a folder
    QTest::addColumn<QString>("userLock"); // none, usable, or unusable (no folder for it)
    QTest::addColumn<QString>("heldBy");   // what another run holds: nothing, folder, user
    QTest::addColumn<bool>("acquired");
    QTest::addColumn<QStringList>("because"); // in error(); %T: the test's folder

    const QString lock = QStringLiteral("%T/program/.kestrel-monitor.lock cannot be opened ");
    QTest::newRow("the program folder's lock alone") << "folder"
                                                     << "none"
                                                     << "nothing" << true << QStringList();
    QTest::newRow("both locks") << "folder"
                                << "usable"
                                << "nothing" << true << QStringList();
    QTest::newRow("another run holds the program folder's lock")
        << "folder"
        << "usable"
        << "folder" << false << QStringList();
    QTest::newRow("another run holds the user's lock, its program folder taking none")
        << "folder"
        << "usable"
        << "user" << false << QStringList();
    // As in a read-only program folder, where nothing can be created.
    QTest::newRow("the user's lock holds alone when the folder takes none")
        << "lock is a folder"
        << "usable"
        << "nothing" << true << QStringList();
    QTest::newRow("the program folder is a file")
        << "file"
        << "none"
        << "nothing" << false << QStringList{lock + QStringLiteral("(Not a directory)")};
    QTest::newRow("no program folder")
        << "missing"
        << "none"
        << "nothing" << false << QStringList{lock + QStringLiteral("(No such file or directory)")};
    QTest::newRow("neither lock can be opened")
        << "lock is a folder"
        << "unusable"
        << "nothing" << false
        << QStringList{lock + QStringLiteral("(Is a directory)"),
                       QStringLiteral("%T/gone/user.lock cannot be opened (No such file or "
                                      "directory)")};
}

void SingleInstanceTest::acquire()
{
    QFETCH(QString, folder);
    QFETCH(QString, userLock);
    QFETCH(QString, heldBy);
    QFETCH(bool, acquired);
    QFETCH(QStringList, because);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    if (folder == QLatin1String("file")) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (folder != QLatin1String("missing")) {
        QVERIFY(QDir().mkdir(program));
    }
    if (folder == QLatin1String("lock is a folder"))
        QVERIFY(QDir(program).mkdir(QStringLiteral(".kestrel-monitor.lock")));
    const QString userLockPath =
        userLock == QLatin1String("usable")     ? dir.filePath(QStringLiteral("user.lock"))
        : userLock == QLatin1String("unusable") ? dir.filePath(QStringLiteral("gone/user.lock"))
                                                : QString();
    std::unique_ptr<SingleInstance> other;
    if (heldBy == QLatin1String("folder"))
        other = std::make_unique<SingleInstance>(program);
    else if (heldBy == QLatin1String("user"))
        other = std::make_unique<SingleInstance>(dir.filePath(QStringLiteral("elsewhere")),
                                                 userLockPath);
    if (other)
        QVERIFY(other->acquire());

    SingleInstance instance(program, userLockPath);
    QCOMPARE(instance.acquire(), acquired);
    if (because.isEmpty())
        QCOMPARE(instance.error(), QString());
    for (const QString &reason : because)
        QVERIFY2(
            instance.error().contains(QString(reason).replace(QStringLiteral("%T"), dir.path())),
            qPrintable(instance.error()));
    // Asking again gives the same answer, and a lock once held stays held.
    QCOMPARE(instance.acquire(), acquired);
    if (!acquired && other) {
        // Refused, it has let go of the lock it could take: the other run's going frees the folder.
        other.reset();
        QVERIFY(instance.acquire());
    }
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_singleinstance.moc"
