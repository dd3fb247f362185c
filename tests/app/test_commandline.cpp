// The options both programs take: the folder they run in and what they are asked to do.
#include "app/CommandLine.h"

#include <QDir>
#include <QTest>

class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void readsTheOptions_data();
    void readsTheOptions();
};

void CommandLineTest::readsTheOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("programFolder"); // %C the current folder
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("checkShutdown");

    QTest::newRow("none: the default folder")
        << QStringList() << "/var/lib/kestrel-default" << false << false;
    // The status socket and the lock are named from it: a relative folder would name another
    // one from another current folder.
    QTest::newRow("a relative folder is made absolute")
        << QStringList{QStringLiteral("--program-folder"), QStringLiteral("here/ups")}
        << "%C/here/ups" << false << false;
    QTest::newRow("the folder's form with =")
        << QStringList{QStringLiteral("--program-folder=/srv/ups")} << "/srv/ups" << false << false;
    QTest::newRow("status") << QStringList{QStringLiteral("--status")} << "/var/lib/kestrel-default"
                            << true << false;
    // The service takes --service as its own; the desktop program has handed it over before.
    QTest::newRow("the service's status")
        << QStringList{QStringLiteral("--service"), QStringLiteral("--status"),
                       QStringLiteral("--program-folder"), QStringLiteral("/srv/ups")}
        << "/srv/ups" << true << false;
    QTest::newRow("check-shutdown") << QStringList{QStringLiteral("--check-shutdown")}
                                    << "/var/lib/kestrel-default" << false << true;
}

void CommandLineTest::readsTheOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, programFolder);
    QFETCH(bool, status);
    QFETCH(bool, checkShutdown);

    const CommandLine line =
        CommandLine::parse(QStringList{QStringLiteral("kestrel-monitor")} + options,
                           {.description = QStringLiteral("A test"),
                            .service = QStringLiteral("service"),
                            .programFolder = QStringLiteral("folder"),
                            .status = QStringLiteral("status")},
                           QStringLiteral("/var/lib/kestrel-default"));
    QCOMPARE(line.programFolder,
             QString(programFolder).replace(QStringLiteral("%C"), QDir::currentPath()));
    QCOMPARE(line.status, status);
    QCOMPARE(line.checkShutdown, checkShutdown);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"
