// The status query: what it reports and who may ask.
#include "app/StatusServer.h"
#include "mainmodel/MainState.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include "mainmodel/MainControlNames.h"
#include <sys/stat.h>

namespace C = MainControl;

class StatusServerTest : public QObject
{
    Q_OBJECT
private slots:
    void reportLines_data();
    void reportLines();
    void answersOnlyThroughAUserOnlySocket();
    void oneFolderOneSocket();
};

void StatusServerTest::reportLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ColourValue>("colour");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("red indicator")
        << "lblConnect"
        << "No conn" << ColourRed << true
        << QStringList{"lblConnect: No conn", "lblConnect.color: red", "lblConnect.visible: 1"};
    QTest::newRow("blue state") << "lblAc"
                                << "Normal" << ColourBlue << true
                                << QStringList{"lblAc: Normal", "lblAc.color: blue"};
    QTest::newRow("other colour as hex")
        << "Label2(3)"
        << "96" << colourValue(0x12, 0xab, 0xff) << true
        << QStringList{"Label2(3): 96", "Label2(3).color: #12abff"};
    QTest::newRow("hidden warning line")
        << "lblAlert(2)"
        << "Warning!Overload!Ups and loads shall be spoiling." << ColourRed << false
        << QStringList{"lblAlert(2): Warning!Overload!Ups and loads shall be spoiling.",
                       "lblAlert(2).visible: 0"};
    QTest::newRow("line breaks stay on one line")
        << "Label7(1)"
        << "ABC\r\nDEF" << ColourBlue << true << QStringList{"Label7(1): ABC\\r\\nDEF"};
    QTest::newRow("empty text") << "lblBatt"
                                << "" << ColourBlue << true << QStringList{"lblBatt: "};
}

void StatusServerTest::reportLines()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(ColourValue, colour);
    QFETCH(bool, visible);
    QFETCH(QStringList, lines);

    MainState state;
    const ControlName control(name);
    state.controls.setText(control, text);
    state.controls.setColour(control, colour);
    state.controls.setVisible(control, visible);
    const QStringList report = statusReport(state, {"CountdownSeconds: 117"}).split('\n');
    for (const QString &line : lines)
        QVERIFY2(report.contains(line), qPrintable(line));
    QVERIFY(report.contains("CountdownSeconds: 117"));
}

void StatusServerTest::answersOnlyThroughAUserOnlySocket()
{
    QTemporaryDir dir;
    MainState state;
    state.controls.setText(C::lblConnect, "Conn");
    StatusServer server(state, dir.path());
    QVERIFY(server.listen());

    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(server.serverPath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 077, 0u); // nobody but the owner may connect

    QLocalSocket client;
    client.connectToServer(server.serverPath(), QIODevice::ReadOnly);
    QVERIFY(client.waitForConnected(2000));
    QByteArray answer;
    QTRY_VERIFY((answer += client.readAll()).contains("lblConnect: Conn\n"));
    // Asking changes nothing.
    QCOMPARE(state.controls.text(C::lblConnect), QStringLiteral("Conn"));
}

void StatusServerTest::oneFolderOneSocket()
{
    QTemporaryDir a, b;
    QCOMPARE(statusSocketPath(a.path()), statusSocketPath(a.path() + "/"));
    QVERIFY(statusSocketPath(a.path()) != statusSocketPath(b.path()));
}

QTEST_MAIN(StatusServerTest)
#include "test_statusserver.moc"
