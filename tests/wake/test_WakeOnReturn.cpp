/*
 * Plays power cuts against WakeOnReturn on a fake clock and checks when wake packets go out, to
 * which machines, and when they stop. Each status reading tells it whether mains failed and how
 * full the battery is; after an outage, stable mains and enough charge start the packets, and
 * timer ticks repeat them. A machine leaves the list once it is logged in or has been given up on.
 * The list is kept in a file, so that a restart in between loses nothing. Expected times are
 * seconds since Start, with readings 2 s apart.
 */
#include "WakeFakes.h"
#include "platform/PlatformFile.h"
#include "support/FakeClock.h"
#include "support/FileBytes.h"
#include "support/LogLines.h"
#include "support/TempProgramFolder.h"
#include "wake/WakeOnReturn.h"

#include <QFile>
#include <QtTest>

namespace {

const QDateTime Start(QDate(2027, 1, 4), QTime(22, 0), Qt::UTC);
const MacAddress Nas = *MacAddress::parse(u"00:1a:2b:3c:4d:01");
const MacAddress Hypervisor = *MacAddress::parse(u"00:1a:2b:3c:4d:02");
const MacAddress Router = *MacAddress::parse(u"00:1a:2b:3c:4d:03");

// The kernel's neighbour table with these entries, address and hardware address each; an
// all-zero one is an entry not complete.
QByteArray arpTable(const QList<std::pair<const char *, const char *>> &entries)
{
    QByteArray text =
        "IP address       HW type     Flags       HW address            Mask     Device\n";
    for (const auto &[ip, mac] : entries) {
        // Flag 0x2 marks a resolved entry and 0x0 an unresolved one, so both the flag and the zero
        // address tell the reader to skip it.
        const bool complete = QByteArray(mac) != "00:00:00:00:00:00";
        text += QByteArray(ip).leftJustified(17) + "0x1         " + (complete ? "0x2" : "0x0") +
                "         " + mac + "     *        eth0\n";
    }
    return text;
}

// Each packet: the seconds since the start, and the machine it woke.
struct RecordingSender final : WakeSender
{
    QList<std::pair<qint64, QString>> packets;
    // What send() returns; left empty it stands for success, and any other text is the reason a
    // packet did not go out.
    QString failure;
    QString send(const MacAddress &mac) override
    {
        // Recorded before the failure is returned, so packets counts attempts, including those
        // that did not go out. The time comes from wallClock(), which follows the test's
        // FakeClock.
        packets << std::pair{Start.secsTo(wallClock().now()), mac.text()};
        return failure;
    }
    QList<qint64> times() const
    {
        QList<qint64> t;
        for (const auto &p : packets)
            t << p.first;
        return t;
    }
};

} // namespace

class TestWakeOnReturn : public QObject
{
    Q_OBJECT

private slots:
    void firstPacketWaitsForStableMainsAndCharge_data();
    void firstPacketWaitsForStableMainsAndCharge();
    void packetsEveryIntervalUntilLoggedIn();
    void givesUpAfterTenMinutes();
    void mainsFailingAgainStopsThePacketsUntilTheNextReturn();
    void learnedMachinesSurviveARestart();
    void aMachineLoggedInAtTheReturnIsNotWoken();
    void aPacketThatDoesNotGoOutIsLoggedOnce();

private:
    // The order of the members matters: wake is built from folder, sender and peers, so it has to
    // be declared after them, and it is then destroyed first. It keeps using the same sender and
    // peers, which is why a test can change them halfway through.
    struct Rig
    {
        explicit Rig(WakeConfig config)
            : wake(std::move(config), sender, peers, folder.filePath(WakeMachines::fileName()),
                   folder.filePath(QStringLiteral("arp")))
        {
        }
        TempProgramFolder folder;
        FakeClock clock{Start};
        RecordingSender sender;
        FakeWakePeers peers;
        WakeOnReturn wake;
        // A reading every 2 s, as the link polls, from now until `until` seconds since the
        // start; and the timer's ticks, every 30 s from the reading that started the packets.
        void run(qint64 until, bool mainsFailed, std::optional<float> charge = 80.0F)
        {
            // The clock moves before the reading, so run(10, ...) reads at 2, 4, ... 10 and a
            // following run goes on at 12. Use even limits; an odd one is overshot by a second.
            while (Start.secsTo(clock.now()) < until) {
                clock.advanceSeconds(2);
                const qint64 now = Start.secsTo(clock.now());
                // The tick comes before the reading of the same second. Since wakingSince is set
                // only after a reading, the first tick falls 30 s after the first packet: 42, then
                // 72.
                if (wake.waking() && (now - wakingSince) % 30 == 0)
                    wake.tick();
                // Only the change from not waking to waking sets the start of the 30 s rhythm, so
                // a second outage gets a rhythm of its own.
                const bool before = wake.waking();
                wake.statusRead(mainsFailed, charge);
                if (!before && wake.waking())
                    wakingSince = now;
            }
        }
        qint64 firstPacket() const
        {
            return sender.packets.isEmpty() ? -1 : sender.packets.constFirst().first;
        }
        qint64 wakingSince = -1;
    };
    // The rest of the settings keep their defaults, on which the expected times rest: 30 s of
    // stable mains, a charge of 25, and no learning.
    static WakeConfig configured(QList<MacAddress> macs)
    {
        WakeConfig config;
        config.macs = std::move(macs);
        return config;
    }
};

void TestWakeOnReturn::firstPacketWaitsForStableMainsAndCharge_data()
{
    // Steps of readings: until (s since the start), mains failed, charge (negative: none).
    QTest::addColumn<QList<QList<int>>>("steps");
    QTest::addColumn<qint64>("firstPacket"); // -1: none

    // The outage is 0..100 s; mains back at 102.
    QTest::newRow("stable 30 s, charged")
        << QList<QList<int>>{{100, 1, 90}, {200, 0, 90}} << qint64(132);
    // The last reading is at 130, only 28 s after the return.
    QTest::newRow("back 28 s is not long enough")
        << QList<QList<int>>{{100, 1, 90}, {130, 0, 90}} << qint64(-1);
    // The failed reading at 122 cancels the 20 s gathered so far. Mains is back at 124, so the
    // packet goes at 154.
    QTest::newRow("a flicker starts the 30 s again")
        << QList<QList<int>>{{100, 1, 90}, {120, 0, 90}, {122, 1, 90}, {200, 0, 90}} << qint64(154);
    // The stable time is over at 132, but the charge is 24. The first reading with 25 is at 182,
    // and being equal to the minimum is enough.
    QTest::newRow("below MinCharge waits for the charge")
        << QList<QList<int>>{{100, 1, 24}, {180, 0, 24}, {300, 0, 25}} << qint64(182);
    // The 60 read during the outage still counts, since a missing charge does not clear the last
    // one known.
    QTest::newRow("a reading without charge keeps the last")
        << QList<QList<int>>{{100, 1, 60}, {200, 0, -1}} << qint64(132);
    // An unknown charge is not taken as enough, however long mains has been stable.
    QTest::newRow("never charged, never woken")
        << QList<QList<int>>{{100, 1, -1}, {700, 0, -1}} << qint64(-1);
    QTest::newRow("no outage, nothing to wake") << QList<QList<int>>{{300, 0, 90}} << qint64(-1);
}

void TestWakeOnReturn::firstPacketWaitsForStableMainsAndCharge()
{
    QFETCH(QList<QList<int>>, steps);
    QFETCH(qint64, firstPacket);
    Rig rig(configured({Nas}));
    // The steps share one clock, so each begins where the last one ended. A negative charge is
    // passed on as no value.
    for (const QList<int> &step : steps)
        rig.run(step[0], step[1] != 0,
                step[2] < 0 ? std::nullopt : std::optional<float>(float(step[2])));
    QCOMPARE(rig.firstPacket(), firstPacket);
}

void TestWakeOnReturn::packetsEveryIntervalUntilLoggedIn()
{
    Rig rig(configured({Nas}));
    QVERIFY(writeFileBytes(rig.folder.filePath(QStringLiteral("arp")),
                           arpTable({{"10.0.0.7", "00:1a:2b:3c:4d:01"}})));
    LogLines log;
    rig.run(10, true);
    rig.run(100, false); // back at 12, the first packet at 42
    QCOMPARE(rig.sender.times(), (QList<qint64>{42, 72}));
    rig.peers.hosts = {QHostAddress(QStringLiteral("10.0.0.7"))};
    // The next packet would be due at 102. The login is noticed first, so none is sent, and the
    // log counts 102 - 42 = 60 s. With nobody left to wake, the file goes too.
    rig.run(200, false);
    QCOMPARE(rig.sender.times(), (QList<qint64>{42, 72}));
    QVERIFY(!rig.wake.waking());
    QVERIFY(rig.wake.machines().isEmpty());
    QVERIFY(!QFile::exists(rig.folder.filePath(WakeMachines::fileName())));
    QVERIFY2(log.lines.filter(u"00:1a:2b:3c:4d:01 logged back in, 60 s after its first packet"_qs)
                     .size() == 1,
             qPrintable(log.lines.join(u'\n')));
}

void TestWakeOnReturn::givesUpAfterTenMinutes()
{
    Rig rig(configured({Nas, Router}));
    LogLines log;
    rig.run(10, true);
    rig.run(1000, false);
    // 42, 72, ... 612: the tenth minute's packet is the last.
    QList<qint64> expected;
    // Twenty rounds, 42 + 19 * 30 = 612 being the last; the time is added twice because both
    // machines get a packet in each round.
    for (qint64 t = 42; t < 42 + 600; t += 30)
        expected << t << t;
    QCOMPARE(rig.sender.times(), expected);
    QVERIFY(!rig.wake.waking());
    QCOMPARE(log.lines.filter(u"gave up on"_qs).size(), 2);
    QVERIFY(!QFile::exists(rig.folder.filePath(WakeMachines::fileName())));
}

void TestWakeOnReturn::mainsFailingAgainStopsThePacketsUntilTheNextReturn()
{
    Rig rig(configured({Nas}));
    rig.run(10, true);
    rig.run(80, false); // 42, 72
    // Mains fails at 82, before the packet due at 102. The machine stays on the list, because it
    // still has to be woken at the next return.
    rig.run(400, true);
    QVERIFY(!rig.wake.waking());
    QCOMPARE(rig.sender.times(), (QList<qint64>{42, 72}));
    QCOMPARE(rig.wake.machines().size(), 1);
    // Back at 402: a fresh ten minutes from 432.
    rig.run(1200, false);
    // The second return gets a full set of twenty packets; the two sent before the new outage do
    // not shorten it.
    QCOMPARE(rig.sender.times().size(), 2 + 20);
    QCOMPARE(rig.sender.times().at(2), qint64(432));
    QCOMPARE(rig.sender.times().constLast(), qint64(432 + 570));
}

void TestWakeOnReturn::learnedMachinesSurviveARestart()
{
    TempProgramFolder folder;
    const QString file = folder.filePath(WakeMachines::fileName());
    const QString arpPath = folder.filePath(QStringLiteral("arp"));
    QVERIFY(writeFileBytes(arpPath, arpTable({{"10.0.0.7", "00:1a:2b:3c:4d:01"},
                                              {"10.0.0.8", "00:00:00:00:00:00"},
                                              {"10.0.0.9", "00:1a:2b:3c:4d:02"}})));
    FakeClock clock(Start);
    RecordingSender sender;
    FakeWakePeers peers;
    WakeConfig config = configured({Router});
    config.learned = true;
    LogLines log;
    {
        // This object lives only within the braces, so what the next one knows of the learned
        // machines can come only from the file.
        WakeOnReturn before(config, sender, peers, file, arpPath);
        // The mapped form is how a dual-stack listener may see an IPv4 peer.
        peers.hosts = {QHostAddress(QStringLiteral("::ffff:10.0.0.7")),
                       QHostAddress(QStringLiteral("10.0.0.8")),
                       QHostAddress(QStringLiteral("10.0.0.9"))};
        // A single reading with mains failed is enough to look up the logged-in hosts in the
        // neighbour table and store them. It has to happen at once, as the machine may lose power
        // soon after.
        before.statusRead(true, 90.0F);
    }
    QCOMPARE(log.lines.filter(u"no hardware address for 10.0.0.8"_qs).size(), 1);
    // This machine went down with the others; its next run finds mains back.
    peers.hosts.clear();
    WakeOnReturn after(config, sender, peers, file, arpPath);
    QStringList kept;
    for (const WakeMachine &m : after.machines())
        kept << m.text();
    // The configured machine comes first and has no address. The learned ones follow with theirs,
    // and the mapped form has become plain 10.0.0.7.
    QCOMPARE(kept, (QStringList{u"00:1a:2b:3c:4d:03"_qs, u"00:1a:2b:3c:4d:01 (10.0.0.7)"_qs,
                                u"00:1a:2b:3c:4d:02 (10.0.0.9)"_qs}));
    // This run never sees an outage; the stored list alone makes it wake. The stable time counts
    // from its first reading at 0, so all three packets go out at 30.
    for (int s = 0; s <= 30; s += 2) {
        clock.set(Start.addSecs(s));
        after.statusRead(false, 90.0F);
    }
    QCOMPARE(sender.packets.size(), 3);
    QCOMPARE(sender.packets.at(0).second, Router.text());
    QCOMPARE(sender.packets.at(1).second, Nas.text());
    // Back by its address, even where the neighbour table no longer has it.
    QVERIFY(writeFileBytes(arpPath, arpTable({})));
    peers.hosts = {QHostAddress(QStringLiteral("10.0.0.7"))};
    clock.set(Start.addSecs(60));
    // Called by hand, since no event loop runs here to fire a timer. One machine is back, so this
    // round adds two packets to the three, and the file keeps the two still missing.
    after.tick();
    QCOMPARE(sender.packets.size(), 5);
    QCOMPARE(WakeMachines::load(file).size(), 2);
}

void TestWakeOnReturn::aMachineLoggedInAtTheReturnIsNotWoken()
{
    Rig rig(configured({Nas, Hypervisor}));
    QVERIFY(writeFileBytes(rig.folder.filePath(QStringLiteral("arp")),
                           arpTable({{"10.0.0.9", "00:1a:2b:3c:4d:02"}})));
    rig.run(10, true);
    // The hypervisor rode the outage out.
    rig.peers.hosts = {QHostAddress(QStringLiteral("10.0.0.9"))};
    // Ends before the second round at 72, so the list holds the first round only: one packet, and
    // none for the hypervisor.
    rig.run(50, false);
    QCOMPARE(rig.sender.packets, (QList<std::pair<qint64, QString>>{{42, Nas.text()}}));
}

void TestWakeOnReturn::aPacketThatDoesNotGoOutIsLoggedOnce()
{
    Rig rig(configured({Nas}));
    rig.sender.failure = u"Network is unreachable"_qs;
    LogLines log;
    rig.run(10, true);
    rig.run(200, false);
    // Failures do not stop the rhythm: attempts are made at 42, 72, ... 192, six in all, while the
    // same reason is logged a single time.
    QVERIFY(rig.sender.packets.size() > 3);
    QCOMPARE(log.lines.filter(u"Network is unreachable"_qs).size(), 1);
}

QTEST_GUILESS_MAIN(TestWakeOnReturn)
#include "test_WakeOnReturn.moc"
