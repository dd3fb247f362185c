// The magic packets on a real wire: this process sends from one network namespace and listens
// in another, joined by a veth pair; the clock is a fake, so the 30 s between packets cost
// nothing. Making namespaces needs root: elsewhere the case skips, saying why.
#include "WakeFakes.h"
#include "support/FakeClock.h"
#include "support/LogLines.h"
#include "support/NeededTool.h"
#include "support/TempProgramFolder.h"
#include "wake/UdpWakeSender.h"
#include "wake/WakeOnReturn.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

const QDateTime Start(QDate(2027, 1, 4), QTime(22, 0), Qt::UTC);
const QHostAddress SenderAddress(QStringLiteral("10.201.0.1"));
const QHostAddress MachineAddress(QStringLiteral("10.201.0.2"));
const QHostAddress SubnetBroadcast(QStringLiteral("10.201.0.255"));
const QHostAddress MachineAddressV6(QStringLiteral("fd4b:5700::2"));
// The listening end's card, and a machine that is not on the wire at all.
const MacAddress MachineMac = *MacAddress::parse(u"02:4b:57:00:00:02");
const MacAddress AbsentMac = *MacAddress::parse(u"02:4b:57:00:00:03");

// Runs ip with `args`; its error output when it fails.
QString ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError()).trimmed() +
               QStringLiteral(" (ip %1)").arg(args.join(u' '));
    return QString();
}

// Two namespaces, the sender's and the listener's, each with one end of a veth pair; both
// gone with it.
class WirePair
{
public:
    WirePair()
        : m_sender(QStringLiteral("kestrel-wake-%1-s").arg(::getpid())),
          m_listener(QStringLiteral("kestrel-wake-%1-l").arg(::getpid()))
    {
        const QString senderEnd = QStringLiteral("kws%1").arg(::getpid());
        const QString listenerEnd = QStringLiteral("kwl%1").arg(::getpid());
        const QList<QStringList> steps{
            {u"netns"_qs, u"add"_qs, m_sender},
            {u"netns"_qs, u"add"_qs, m_listener},
            {u"link"_qs, u"add"_qs, senderEnd, u"netns"_qs, m_sender, u"type"_qs, u"veth"_qs,
             u"peer"_qs, u"name"_qs, listenerEnd, u"netns"_qs, m_listener, u"address"_qs,
             MachineMac.text()},
            {u"-n"_qs, m_sender, u"addr"_qs, u"add"_qs, u"10.201.0.1/24"_qs, u"brd"_qs, u"+"_qs,
             u"dev"_qs, senderEnd},
            {u"-n"_qs, m_listener, u"addr"_qs, u"add"_qs, u"10.201.0.2/24"_qs, u"brd"_qs, u"+"_qs,
             u"dev"_qs, listenerEnd},
            // Without duplicate address detection, usable at once.
            {u"-n"_qs, m_sender, u"addr"_qs, u"add"_qs, u"fd4b:5700::1/64"_qs, u"nodad"_qs,
             u"dev"_qs, senderEnd},
            {u"-n"_qs, m_listener, u"addr"_qs, u"add"_qs, u"fd4b:5700::2/64"_qs, u"nodad"_qs,
             u"dev"_qs, listenerEnd},
            {u"-n"_qs, m_sender, u"link"_qs, u"set"_qs, senderEnd, u"up"_qs},
            {u"-n"_qs, m_listener, u"link"_qs, u"set"_qs, listenerEnd, u"up"_qs},
        };
        for (const QStringList &step : steps) {
            m_problem = ip(step);
            if (!m_problem.isEmpty())
                return;
            if (step.value(1) == u"add" && step.value(0) == u"netns")
                m_made << step.value(2);
        }
    }
    ~WirePair()
    {
        for (const QString &name : std::as_const(m_made))
            (void)ip({u"netns"_qs, u"del"_qs, name});
    }
    WirePair(const WirePair &) = delete;
    WirePair &operator=(const WirePair &) = delete;

    // Why the pair could not be made; empty when it was.
    QString problem() const { return m_problem; }
    QString senderPath() const { return u"/run/netns/"_qs + m_sender; }
    QString listenerPath() const { return u"/run/netns/"_qs + m_listener; }

private:
    QString m_sender;
    QString m_listener;
    QStringList m_made;
    QString m_problem;
};

// This thread in the namespace at `path` while it lives; sockets made meanwhile stay in it.
class InNamespace
{
public:
    explicit InNamespace(const QString &path)
        : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int target = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        m_entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace()
    {
        if (m_entered && ::setns(m_home, CLONE_NEWNET) != 0)
            qFatal("could not return to the test's own network namespace");
        if (m_home >= 0)
            ::close(m_home);
    }
    InNamespace(const InNamespace &) = delete;
    InNamespace &operator=(const InNamespace &) = delete;
    bool entered() const { return m_entered; }

private:
    int m_home;
    bool m_entered = false;
};

// The magic packets the listener has received since the last call, by the hardware address
// each names, once they are `count` or `wait` has passed; anything else (the datagram that
// filled the neighbour table) is left out.
QStringList magicPackets(QUdpSocket &listener, qsizetype count,
                         std::chrono::milliseconds wait = std::chrono::seconds(5))
{
    QStringList macs;
    QDeadlineTimer deadline(wait);
    while (macs.size() < count && !deadline.hasExpired()) {
        if (!listener.waitForReadyRead(100))
            continue;
        while (listener.hasPendingDatagrams()) {
            const QNetworkDatagram d = listener.receiveDatagram();
            if (d.data().size() != 102 || !d.data().startsWith(QByteArray(6, char(0xff))))
                continue;
            const auto mac = MacAddress::parse(QString::fromLatin1(d.data().mid(6, 6).toHex(':')));
            if (mac && mac->magicPacket() == d.data() && d.senderAddress() == SenderAddress)
                macs << mac->text();
        }
    }
    macs.sort();
    return macs;
}

// The wake on return under test, learning, with the packets to the wire's subnet and a fake
// clock; `named` the machines platform.ini would name.
struct Rig
{
    static WakeConfig configFor(QList<MacAddress> named)
    {
        WakeConfig config;
        config.learned = true;
        config.macs = std::move(named);
        config.broadcast = SubnetBroadcast;
        return config;
    }
    Rig(QList<MacAddress> named, const QString &machinesFile)
        : sender(SubnetBroadcast, 9), wake(configFor(std::move(named)), sender, peers, machinesFile)
    {
    }
    // The outage begins with `host` logged in; it goes down.
    void outageWith(const QHostAddress &host)
    {
        peers.hosts = {host};
        wake.statusRead(true, 90.0F);
        peers.hosts.clear();
    }
    // A reading every 2 s, mains back, from `from` to `to` seconds since the start.
    void readings(int from, int to)
    {
        for (int s = from; s <= to; s += 2) {
            clock.set(Start.addSecs(s));
            wake.statusRead(false, 90.0F);
        }
    }
    FakeClock clock{Start};
    FakeWakePeers peers;
    UdpWakeSender sender;
    WakeOnReturn wake;
};

} // namespace

class TestWakePackets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void learnedAndNamedMachinesGetTheirPacketsUntilBack();
    void aMachineLoggedInOverIpv6IsLearnedToo();

private:
    // Puts `address` in the sender's neighbour table with one datagram, as a secondary's polls
    // do; false when the kernel has no entry for it by then.
    static bool reach(const QHostAddress &address)
    {
        QUdpSocket probe;
        if (probe.writeDatagram("hello", address, 9) != 5)
            return false;
        return QTest::qWaitFor([&] { return NeighbourTable::read().macOf(address) == MachineMac; });
    }

    std::unique_ptr<WirePair> m_wire;
    // Bound in the listener's namespace; the test then runs in the sender's.
    std::unique_ptr<QUdpSocket> m_listener;
    std::unique_ptr<InNamespace> m_inSender;
    std::unique_ptr<TempProgramFolder> m_folder;
};

void TestWakePackets::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        SKIP_MISSING_TOOL("ip", "iproute2");
    if (::geteuid() != 0)
        QSKIP("network namespaces need root, and this test runs as another user");
    m_wire = std::make_unique<WirePair>();
    if (!m_wire->problem().isEmpty())
        QSKIP(qPrintable(u"network namespaces cannot be made here: "_qs + m_wire->problem()));
    m_listener = std::make_unique<QUdpSocket>();
    {
        const InNamespace in(m_wire->listenerPath());
        QVERIFY(in.entered());
        QVERIFY2(m_listener->bind(QHostAddress::AnyIPv4, 9), qPrintable(m_listener->errorString()));
    }
    m_inSender = std::make_unique<InNamespace>(m_wire->senderPath());
    QVERIFY(m_inSender->entered());
    m_folder = std::make_unique<TempProgramFolder>();
}

void TestWakePackets::cleanup()
{
    m_folder.reset();
    m_inSender.reset();
    m_listener.reset();
    m_wire.reset();
}

void TestWakePackets::learnedAndNamedMachinesGetTheirPacketsUntilBack()
{
    QVERIFY(reach(MachineAddress));
    LogLines log;
    Rig rig({AbsentMac}, m_folder->filePath(WakeMachines::fileName()));
    WakeOnReturn &wake = rig.wake;
    rig.outageWith(MachineAddress);
    rig.readings(10, 38);
    QVERIFY(!wake.waking());
    rig.readings(40, 40); // mains back 30 s
    QVERIFY2(wake.waking(), qPrintable(log.lines.join(u'\n')));
    const QStringList both{MachineMac.text(), AbsentMac.text()};
    QCOMPARE(magicPackets(*m_listener, 2), both);
    QVERIFY2(log.lines.filter(u"did not go out"_qs).isEmpty(), qPrintable(log.lines.join(u'\n')));

    rig.clock.set(Start.addSecs(70));
    wake.tick();
    QCOMPARE(magicPackets(*m_listener, 2), both);

    // Back: logged in again from its address; the absent one goes on alone.
    rig.peers.hosts = {MachineAddress};
    rig.readings(72, 72);
    rig.clock.set(Start.addSecs(100));
    wake.tick();
    // Nothing for the machine that is back: on a veth pair a packet takes microseconds.
    QCOMPARE(magicPackets(*m_listener, 2, std::chrono::milliseconds(300)),
             QStringList{AbsentMac.text()});
}

// IPv6's neighbours have no file: they come from the kernel over netlink.
void TestWakePackets::aMachineLoggedInOverIpv6IsLearnedToo()
{
    QVERIFY(reach(MachineAddressV6));
    Rig rig({}, m_folder->filePath(WakeMachines::fileName()));
    rig.outageWith(MachineAddressV6);
    rig.readings(10, 40);
    QCOMPARE(magicPackets(*m_listener, 1), QStringList{MachineMac.text()});
}

QTEST_GUILESS_MAIN(TestWakePackets)
#include "test_WakePackets.moc"
