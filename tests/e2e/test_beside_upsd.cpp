// Debian's upsd beside us: the README's recipe for upsd.users, fed to upsd as written, lets
// every instant command of ours through; and our network server serves the UPS as upsd and
// NUT's Q1 driver serve the same simulated UPS, read by upsc from both.
#include "MonitorHarness.h"
#include "NutServer.h"
#include "support/NeededTool.h"
#include "support/ReadmeText.h"

#include "common/UpsCommand.h"
#include "upslink/NutSource.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// 10 minutes of battery: nothing shuts down on its own.
const QByteArray kSettingsLongBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";

// What one upsc call lists, name to value; empty when it failed.
QHash<QByteArray, QByteArray> upscList(const QString &upsc, const QString &ups)
{
    QProcess p;
    p.start(upsc, {ups});
    QHash<QByteArray, QByteArray> values;
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return values;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            values.insert(line.left(colon), line.mid(colon + 2));
    }
    return values;
}

// The instant commands upsd knows of the UPS: the driver hands them over after its first
// status, so on a loaded machine they may come a moment after upsd serves the UPS.
QByteArray listedCommands(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(QByteArray("LIST CMD ") + NutServer::UpsName + '\n');
    QByteArray reply;
    while (!reply.contains("END LIST CMD") && !reply.startsWith("ERR") &&
           socket.waitForReadyRead(3000))
        reply += socket.readAll();
    return reply;
}

} // namespace

class BesideUpsd : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!NutServer::installed())
            SKIP_MISSING_TOOL("upsd or nutdrv_qx", "nut-server");
    }
    void theReadmesUsersLetEveryInstantCommandThrough();
    void ourServerServesTheUpsAsUpsdDoes();
};

void BesideUpsd::theReadmesUsersLetEveryInstantCommandThrough()
{
    const QByteArray users = readmeBlockAfter("`/etc/nut/upsd.users`:");
    QVERIFY2(!users.isEmpty(), "the README has no upsd.users block");
    const auto user =
        QRegularExpression(QStringLiteral("^\\[(\\S+)\\]$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(users));
    const auto password = QRegularExpression(QStringLiteral("^\\s*password\\s*=\\s*(\\S+)$"),
                                             QRegularExpression::MultilineOption)
                              .match(QString::fromUtf8(users));
    QVERIFY2(user.hasMatch() && password.hasMatch(), users.constData());

    MonitorHarness h;
    QVERIFY(h.startSimulator());
    NutServer nut(h.folder() + QStringLiteral("/ups-line"));
    nut.useUsersFile(users);
    QVERIFY2(nut.start(), users.constData());
    QTRY_VERIFY_WITH_TIMEOUT(listedCommands(nut.port()).contains("test.battery.start.quick"),
                             10000);

    QList<QByteArray> session{"USERNAME " + user.captured(1).toUtf8(),
                              "PASSWORD " + password.captured(1).toUtf8()};
    using Kind = UpsCommand::Kind;
    for (const Kind kind :
         {Kind::StatusQuery, Kind::InformationQuery, Kind::QuickTest, Kind::DeepTest,
          Kind::CancelTest, Kind::BeeperToggle, Kind::SwitchOff, Kind::CancelSwitchOff}) {
        const QString name = NutSource::instantCommandFor(UpsCommand::of(kind));
        if (!name.isEmpty())
            session << QByteArray("INSTCMD ") + NutServer::UpsName + ' ' + name.toUtf8();
    }
    QCOMPARE(session.size(), 7);
    const QList<QByteArray> replies = nut.converse(session);
    for (qsizetype i = 0; i < session.size(); ++i)
        QVERIFY2(replies.value(i) == "OK",
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(session[i]),
                                                         QString::fromUtf8(replies.value(i)))));
}

void BesideUpsd::ourServerServesTheUpsAsUpsdDoes()
{
    const QString upsc = QStandardPaths::findExecutable(QStringLiteral("upsc"));
    if (upsc.isEmpty())
        SKIP_MISSING_TOOL("upsc", "nut-client");

    // Ours on one simulator, upsd with its driver on another of the same model.
    MonitorHarness h;
    const quint16 port = NutServer::freeLoopbackPort();
    QVERIFY(h.writeFile(QStringLiteral("platform.ini"),
                        h.readFile(QStringLiteral("platform.ini")) +
                            "[Network]\r\nListen=127.0.0.1:" + QByteArray::number(port) + "\r\n"));
    QVERIFY(QFile::setPermissions(h.programFolder() + QStringLiteral("/platform.ini"),
                                  QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(h.startConnected(kSettingsLongBattery));
    SimulatorProcess other(QStringLiteral(KESTREL_UPSSIM_EXE));
    QVERIFY(other.start(h.folder() + QStringLiteral("/upsd-line"),
                        h.folder() + QStringLiteral("/upsd-line.log")));
    NutServer nut(h.folder() + QStringLiteral("/upsd-line"));
    QVERIFY(nut.start());

    const QString ours = QStringLiteral("kestrel@127.0.0.1:%1").arg(port);
    // The ratings of the information reply, which upsd's driver reads from the rating reply.
    const QByteArrayList ratings{"battery.voltage.nominal", "input.frequency.nominal",
                                 "input.voltage.nominal"};
    // Ours once the information reply is in.
    QTRY_VERIFY_WITH_TIMEOUT(upscList(upsc, ours).contains(ratings.first()), 10000);
    const QHash<QByteArray, QByteArray> served = upscList(upsc, ours);
    const QHash<QByteArray, QByteArray> upsd = upscList(upsc, nut.monitor());
    for (const QByteArray &name : ratings)
        QVERIFY2(served.contains(name) && upsd.contains(name), name.constData());
    // Every value both serve is written alike, but for the driver's own name and version and
    // the switch-off delay: ours comes from the settings, upsd's is its driver's default.
    const QByteArrayList apart{"driver.name", "driver.version", "ups.delay.shutdown"};
    for (auto it = upsd.cbegin(); it != upsd.cend(); ++it) {
        if (!served.contains(it.key()) || apart.contains(it.key()))
            continue;
        QVERIFY2(
            served.value(it.key()) == it.value(),
            (it.key() + ": ours \"" + served.value(it.key()) + "\", upsd's \"" + it.value() + '"')
                .constData());
    }
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(BesideUpsd)
#include "test_beside_upsd.moc"
