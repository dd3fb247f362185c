#include "common/Module1.h"
#include "desktop/DesktopTexts.h"
#include "desktop/PowerNotices.h"

#include <QTest>

using Kind = DesktopNotice::Kind;
Q_DECLARE_METATYPE(QList<Kind>)

namespace {

// A step: "LOST" the link is lost, "SHUT <n>" the shutdown starts with n seconds left,
// "<bits>[ <countdown>]" a decoded reply with the countdown's seconds (none if absent).
QList<Kind> run(const QStringList &steps)
{
    PowerNotices notices;
    QList<Kind> kinds;
    for (const QString &step : steps) {
        QList<DesktopNotice> out;
        const QStringList words = step.split(u' ');
        if (words[0] == u"LOST") {
            out = notices.linkLost();
        } else if (words[0] == u"SHUT") {
            out = notices.shutdownStarted(words[1].toInt());
        } else {
            DesktopStatus s;
            s.linkUp = true;
            s.mainsFailed = words[0][0] == u'1';
            s.batteryLow = words[0][1] == u'1';
            s.bypass = words[0][2] == u'1';
            s.upsFault = words[0][3] == u'1';
            s.countdownSeconds = words.size() > 1 ? words[1].toInt() : -1;
            out = notices.statusDecoded(s);
        }
        for (const DesktopNotice &n : out)
            kinds << n.kind;
    }
    return kinds;
}

} // namespace

class TestPowerNotices : public QObject
{
    Q_OBJECT
private slots:
    void init() { module1().LanguageOffset = 0; }
    void oneNoticePerChange_data();
    void oneNoticePerChange();
    void urgencyAndLanguage_data();
    void urgencyAndLanguage();
    void conditionAndToolTip_data();
    void conditionAndToolTip();
};

void TestPowerNotices::oneNoticePerChange_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<Kind>>("expected");
    QTest::newRow("normal all along") << QStringList{"0000", "0000", "0000"} << QList<Kind>{};
    QTest::newRow("mains fails and holds, then comes back")
        << QStringList{"0000", "1000", "1000", "1000", "0000", "0000"}
        << QList<Kind>{Kind::MainsFailed, Kind::MainsBack};
    QTest::newRow("failed at the first reply is announced")
        << QStringList{"1000", "1000"} << QList<Kind>{Kind::MainsFailed};
    QTest::newRow("battery low while on battery")
        << QStringList{"1000", "1100", "1100", "0100"}
        << QList<Kind>{Kind::MainsFailed, Kind::BatteryLow, Kind::MainsBack};
    QTest::newRow("UPS fault, gone, again")
        << QStringList{"0001", "0000", "0001"} << QList<Kind>{Kind::UpsFault, Kind::UpsFault};
    QTest::newRow("bypass is not an event") << QStringList{"0010", "0000"} << QList<Kind>{};
    QTest::newRow("link lost and back") << QStringList{"0000", "LOST", "LOST", "0000", "0000"}
                                        << QList<Kind>{Kind::LinkLost, Kind::LinkBack};
    QTest::newRow("no link yet is not a loss") << QStringList{"LOST", "0000"} << QList<Kind>{};
    QTest::newRow("a failure held across a link loss is not repeated")
        << QStringList{"1000", "LOST", "1000"}
        << QList<Kind>{Kind::MainsFailed, Kind::LinkLost, Kind::LinkBack};
    QTest::newRow("a failure that ended during the loss")
        << QStringList{"1000", "LOST", "0000"}
        << QList<Kind>{Kind::MainsFailed, Kind::LinkLost, Kind::LinkBack, Kind::MainsBack};
    QTest::newRow("countdown once per failure")
        << QStringList{"1000", "1000 300", "1000 298", "0000", "1000", "1000 300"}
        << QList<Kind>{Kind::MainsFailed, Kind::CountdownStarted, Kind::MainsBack,
                       Kind::MainsFailed, Kind::CountdownStarted};
    QTest::newRow("shutdown once")
        << QStringList{"SHUT 30", "SHUT 30"} << QList<Kind>{Kind::ShutdownStarted};
}

void TestPowerNotices::oneNoticePerChange()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<Kind>, expected);
    QCOMPARE(run(steps), expected);
}

void TestPowerNotices::urgencyAndLanguage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::newRow("mains failed, English")
        << int(Kind::MainsFailed) << 0 << int(DesktopNotice::Urgency::Critical)
        << QStringLiteral("On battery")
        << QStringLiteral("Mains power failed. The UPS runs on its battery.");
    QTest::newRow("mains back, Chinese")
        << int(Kind::MainsBack) << 1000 << int(DesktopNotice::Urgency::Normal)
        << QString::fromUtf8("市电恢复") << QString::fromUtf8("市电已恢复供电。");
    QTest::newRow("shutdown with the time left, English")
        << int(Kind::ShutdownStarted) << 0 << int(DesktopNotice::Urgency::Critical)
        << QStringLiteral("Shutting down")
        << QStringLiteral("The system is shutting down; 30 seconds left.");
    QTest::newRow("countdown, Chinese")
        << int(Kind::CountdownStarted) << 1000 << int(DesktopNotice::Urgency::Critical)
        << QString::fromUtf8("关机倒计时") << QString::fromUtf8("系统将在30秒后关闭。");
}

void TestPowerNotices::urgencyAndLanguage()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(int, urgency);
    QFETCH(QString, title);
    QFETCH(QString, body);
    module1().LanguageOffset = int16_t(offset);
    const DesktopNotice n = DesktopNotice::make(Kind(kind), 30);
    QCOMPARE(int(n.urgency), urgency);
    QCOMPARE(n.title, title);
    QCOMPARE(n.body, body);
}

void TestPowerNotices::conditionAndToolTip_data()
{
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<int>("countdown");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("toolTip");
    const QString readings = QStringLiteral("Input: 220 V\nOutput: 219.5 V\nLoad: 45 %\n"
                                            "Batt. Level: 96 %\nFreq.: 50 Hz\nTemp.: 25 °C");
    QTest::newRow("on mains") << true << "0000" << -1 << 0
                              << "Kestrel Monitor\nOn mains\n" + readings;
    QTest::newRow("on battery, counting down")
        << true << "1000" << 117 << 0
        << "Kestrel Monitor\nOn battery\n" + readings + "\nShutdown in 117 s";
    QTest::newRow("battery low outranks mains")
        << true << "1100" << -1 << 0 << "Kestrel Monitor\nBattery low\n" + readings;
    QTest::newRow("UPS fault outranks the battery")
        << true << "0101" << -1 << 0 << "Kestrel Monitor\nUPS fault\n" + readings;
    QTest::newRow("link lost hides the old readings")
        << false << "1000" << -1 << 0
        << QStringLiteral("Kestrel Monitor\nNo connection to the UPS");
    QTest::newRow("Chinese") << true << "0000" << -1 << 1000
                             << QString::fromUtf8("Kestrel Monitor\n市电供电\n输入电压: 220 V\n"
                                                  "输出电压: 219.5 V\n负载: 45 %\n电池: 96 %\n"
                                                  "频率: 50 Hz\n温度: 25 °C");
}

void TestPowerNotices::conditionAndToolTip()
{
    QFETCH(bool, linkUp);
    QFETCH(QString, bits);
    QFETCH(int, countdown);
    QFETCH(int, offset);
    QFETCH(QString, toolTip);
    module1().LanguageOffset = int16_t(offset);
    DesktopStatus s;
    s.linkUp = linkUp;
    s.mainsFailed = bits[0] == u'1';
    s.batteryLow = bits[1] == u'1';
    s.upsFault = bits[3] == u'1';
    s.readings = {220.0f, 219.5f, 45.0f, 96.0f, 50.0f, 25.0f};
    s.countdownSeconds = countdown;
    QCOMPARE(DesktopTexts::toolTip(s), toolTip);
}

QTEST_GUILESS_MAIN(TestPowerNotices)
#include "test_powernotices.moc"
