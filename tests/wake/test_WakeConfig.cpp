/*
 * Checks how the [Wake] section of platform.ini becomes a WakeConfig, and how hardware addresses
 * are parsed, printed and built into wake packets. The section tests write a real file to a
 * temporary folder and read it back through PlatformFile, so the file lookup is covered too. A bad
 * value never fails the whole section: its default stays, or the one address is left out, and an
 * entry in problems names it. The last test feeds the README's own example through the same path.
 */
#include "platform/PlatformFile.h"
#include "support/FileBytes.h"
#include "support/ReadmeText.h"
#include "wake/WakeConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestWakeConfig : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSection_data();
    void readsTheSection();
    void macAddresses_data();
    void macAddresses();
    void magicPacket();
    void theReadmeRackReads();
};

void TestWakeConfig::readsTheSection_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("macs");
    QTest::addColumn<bool>("learned");
    QTest::addColumn<int>("stableSec");
    QTest::addColumn<int>("minCharge");
    QTest::addColumn<QString>("broadcast");
    QTest::addColumn<int>("returnMin");
    QTest::addColumn<QString>("problem"); // a part of the one problem; empty for none

    // This row fixes the defaults that the rows below fall back on: 30 s of stable mains, 25 %
    // charge, the limited broadcast address and a return delay of 0.
    QTest::newRow("none: nothing to wake")
        << QByteArray() << QStringList() << false << 30 << 25 << "255.255.255.255" << 0 << "";
    // Keys that begin with MAC add to one list, in file order. Addresses are compared after
    // parsing, so the upper-case 00:1A:2B:3C:4D:01 and the lower-case one under MACnas count as
    // the same machine.
    QTest::newRow("several keys, lists, either separator, duplicates once")
        << QByteArray("MAC=00:1A:2B:3C:4D:01, 00-1a-2b-3c-4d-02\nMACnas=00:1a:2b:3c:4d:01\n")
        << QStringList{u"00:1a:2b:3c:4d:01"_qs, u"00:1a:2b:3c:4d:02"_qs} << false << 30 << 25
        << "255.255.255.255" << 0 << "";
    // Port is only shown to be accepted without a problem; its value is not compared.
    QTest::newRow("all the numbers")
        << QByteArray("Learned=1\nStableSec=120\nMinCharge=50\nBroadcast=192.168.1.255\n"
                      "Port=7\nUpsReturnMin=3\n")
        << QStringList() << true << 120 << 50 << "192.168.1.255" << 3 << "";
    // The last pair, 0g, is not hex. Only that address is dropped, and the good one after it in
    // the same value is still taken.
    QTest::newRow("a MAC with a slip is named and left out")
        << QByteArray("MAC=00:1a:2b:3c:4d:0g 00:1a:2b:3c:4d:01\n")
        << QStringList{u"00:1a:2b:3c:4d:01"_qs} << false << 30 << 25 << "255.255.255.255" << 0
        << "[Wake] MAC=00:1a:2b:3c:4d:0g";
    QTest::newRow("MinCharge over 100 keeps 25")
        << QByteArray("MAC=00:1a:2b:3c:4d:01\nMinCharge=101\n")
        << QStringList{u"00:1a:2b:3c:4d:01"_qs} << false << 30 << 25 << "255.255.255.255" << 0
        << "MinCharge=101";
    // Only plain digits count as a number, so even a harmless plus sign leaves the 30 s in place.
    QTest::newRow("a signed number is a slip")
        << QByteArray("Learned=1\nStableSec=+40\n") << QStringList() << true << 30 << 25
        << "255.255.255.255" << 0 << "StableSec=+40";
    // 9999 is the longest return the switch-off command can carry in its four digits. A larger
    // value falls back to 0 and is not cut down to 9999.
    QTest::newRow("a return past 9999 minutes leaves the UPS off")
        << QByteArray("Learned=1\nUpsReturnMin=10000\n") << QStringList() << true << 30 << 25
        << "255.255.255.255" << 0 << "UpsReturnMin=10000";
    QTest::newRow("no IPv6 broadcast")
        << QByteArray("Learned=1\nBroadcast=ff02::1\n") << QStringList() << true << 30 << 25
        << "255.255.255.255" << 0 << "Broadcast=ff02::1";
}

void TestWakeConfig::readsTheSection()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, macs);
    QFETCH(bool, learned);
    QFETCH(int, stableSec);
    QFETCH(int, minCharge);
    QFETCH(QString, broadcast);
    QFETCH(int, returnMin);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("platform.ini"));
    // The [Ports] section in front shows that the keys are taken from [Wake] and not simply from
    // the top of the file.
    QVERIFY(writeFileBytes(ini, "[Ports]\nCOM1=/dev/null\n[Wake]\n" + section));

    const WakeConfig config =
        WakeConfig::from(PlatformFile::find(dir.path()).section(QStringLiteral("Wake")));
    QStringList texts;
    for (const MacAddress &mac : config.macs)
        texts << mac.text();
    QCOMPARE(texts, macs);
    QCOMPARE(config.learned, learned);
    // Either source of machines is enough to enable waking: learning them from logins, or at least
    // one address that parsed.
    QCOMPARE(config.enabled(), learned || !macs.isEmpty());
    QCOMPARE(config.stable, std::chrono::seconds(stableSec));
    QCOMPARE(config.minCharge, minCharge);
    QCOMPARE(config.broadcast.toString(), broadcast);
    QCOMPARE(config.upsReturnMinutes, int16_t(returnMin));
    if (problem.isEmpty()) {
        QCOMPARE(config.problems, QStringList());
    } else {
        QCOMPARE(config.problems.size(), 1);
        // The message must quote the faulty entry and give the path of the file, so that an
        // administrator knows what to edit and where.
        QVERIFY2(config.problems[0].contains(problem) && config.problems[0].contains(ini),
                 qPrintable(config.problems[0]));
    }
}

void TestWakeConfig::macAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed"); // empty: refused

    QTest::newRow("colons, upper case") << "AA:BB:CC:DD:EE:0F"
                                        << "aa:bb:cc:dd:ee:0f";
    QTest::newRow("dashes") << "aa-bb-cc-dd-ee-0f"
                            << "aa:bb:cc:dd:ee:0f";
    // The first separator fixes the one expected in the rest, so a mix is refused although each
    // kind alone is fine.
    QTest::newRow("mixed separators") << "aa:bb-cc:dd:ee:0f"
                                      << "";
    QTest::newRow("one pair short") << "aa:bb:cc:dd:ee"
                                    << "";
    QTest::newRow("one digit too many") << "aa:bb:cc:dd:ee:0f0"
                                        << "";
    // The neighbour table shows an unresolved host as all zeros. Accepting that as an address
    // would send packets to no machine.
    QTest::newRow("a neighbour entry not complete") << "00:00:00:00:00:00"
                                                    << "";
    QTest::newRow("not hex") << "aa:bb:cc:dd:ee:0x"
                             << "";
}

void TestWakeConfig::macAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    const auto mac = MacAddress::parse(text);
    // A refused address becomes a null QString, which compares equal to the empty text in the
    // table.
    QCOMPARE(mac ? mac->text() : QString(), parsed);
}

void TestWakeConfig::magicPacket()
{
    const QByteArray packet = MacAddress::parse(u"00:1a:2b:3c:4d:5e")->magicPacket();
    // 6 bytes of 0xff and then the 6-byte address 16 times over: 6 + 16 * 6 = 102.
    QCOMPARE(packet.size(), 102);
    QCOMPARE(packet.left(6), QByteArray(6, char(0xff)));
    QCOMPARE(packet.mid(6), QByteArray::fromHex("001a2b3c4d5e").repeated(16));
}

// What the README tells an administrator to write is taken whole, without a problem.
void TestWakeConfig::theReadmeRackReads()
{
    // The block is found by the words in front of it, so rewording that README sentence means
    // changing this text as well.
    const QByteArray block = readmeBlockAfter("by its packets:");
    QVERIFY(block.startsWith("[Wake]\n"));
    QTemporaryDir dir;
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("platform.ini")), block));
    const WakeConfig config =
        WakeConfig::from(PlatformFile::find(dir.path()).section(QStringLiteral("Wake")));
    // Checked first, since a misspelt value would otherwise show up only as a default in the
    // checks below.
    QCOMPARE(config.problems, QStringList());
    QVERIFY(config.learned);
    QCOMPARE(config.macs.size(), 1);
    QCOMPARE(config.broadcast, QHostAddress(QStringLiteral("192.168.10.255")));
    QCOMPARE(config.upsReturnMinutes, int16_t(3));
}

QTEST_GUILESS_MAIN(TestWakeConfig)
#include "test_WakeConfig.moc"
