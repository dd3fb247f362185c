/*
 * Compares the text SwitchOffFlag::problemAtUnitStart returns for a folder path, a hook path and a
 * user name with the expected one: empty when there is nothing to report, else a message naming
 * the path concerned. A data row describes the disk by keywords, and the test body builds that
 * state in a fresh temporary folder. The paths and this user's name are known only at run time, so
 * the rows carry placeholders that the body fills in.
 */
#include "power/SwitchOffFlag.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

class TestSwitchOffFlag : public QObject
{
    Q_OBJECT

private slots:
    void aServiceItsUnitStartsCanLeaveItsFlag_data();
    void aServiceItsUnitStartsCanLeaveItsFlag();
};

void TestSwitchOffFlag::aServiceItsUnitStartsCanLeaveItsFlag_data()
{
    QTest::addColumn<QString>("folder"); // none, ours (this user's folder), or a file
    QTest::addColumn<bool>("hook");
    QTest::addColumn<QString>("user");    // the unit's user; %U this user
    QTest::addColumn<QString>("problem"); // %F the folder, %H the hook

    // Before the unit's first start: systemd makes the folder for its user then.
    QTest::newRow("not made yet") << "none" << true << "kestrel-nobody"
                                  << "";
    QTest::newRow("the unit's user's own") << "ours" << true << "%U"
                                           << "";
    QTest::newRow("a file at the folder's name") << "file" << true << "%U"
                                                 << "%F is not a folder this user may write to";
    // The folder and user are those of the first row, which reports nothing, so the message can
    // come only from the missing hook.
    QTest::newRow("no hook to read it") << "none" << false << "kestrel-nobody"
                                        << "no shutdown hook %H";
}

void TestSwitchOffFlag::aServiceItsUnitStartsCanLeaveItsFlag()
{
    QFETCH(QString, folder);
    QFETCH(bool, hook);
    QFETCH(QString, user);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("run"));
    const QString hookPath = dir.filePath(QStringLiteral("hook"));
    if (folder == u"ours")
        QVERIFY(QDir().mkdir(path));
    if (folder == u"file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (hook) {
        QFile file(hookPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
    // What the test creates belongs to the effective user, so the name for %U is looked up from
    // that id.
    const passwd *me = ::getpwuid(::geteuid());
    QVERIFY(me);
    user.replace(QStringLiteral("%U"), QString::fromLocal8Bit(me->pw_name));

    QCOMPARE(SwitchOffFlag::problemAtUnitStart(path, hookPath, user),
             problem.replace(QStringLiteral("%F"), path).replace(QStringLiteral("%H"), hookPath));
}

QTEST_GUILESS_MAIN(TestSwitchOffFlag)
#include "test_switchoffflag.moc"
