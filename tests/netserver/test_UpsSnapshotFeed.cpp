// What the network server is handed of the UPS as the run's events come: the readings with
// their power state, the link as its state says, the countdown between replies and the end of
// our shutdown.
#include "common/Module1.h"
#include "netserver/UpsSnapshotFeed.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Sets just the two things the rows look at; the kind and the remaining values stay at their
// defaults.
UpsReading statusReading(float inputVoltage, bool mainsFailed)
{
    UpsReading r;
    r.values[UpsReading::InputVoltage] = inputVoltage;
    r.status.mainsFailed = mainsFailed;
    return r;
}

// Carries a model but no voltage and no mains state. A feed that replaced its snapshot with this
// reading instead of merging it would lose the values of the last status.
UpsReading informationReading()
{
    UpsReading r;
    r.kind = UpsReading::Kind::Information;
    r.information.model = QStringLiteral("KS-1000");
    return r;
}

} // namespace

// Drives the feed by hand, event after event, and looks at the snapshot handed out with its
// signal. No serial port and no server take part.
class UpsSnapshotFeedTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test row. The settings are shared by the whole program, so a delay left at 2
    // would reach the tests that follow.
    void cleanup() { module1().Settings[SettingsRecord::UpsOffDelay] = 0; }
    void eachEventIsHandedOnWhole_data();
    void eachEventIsHandedOnWhole();
    void aRefusedPowerOffChangesNothing();
};

void UpsSnapshotFeedTest::eachEventIsHandedOnWhole_data()
{
    // The events: "mains" and "fail" status readings (220 V and 0 V), "info", "lost", "tick"
    // (the countdown between replies), "reload" (the window reloaded on a new port), "off"
    // (powered off), "awake" (watching again after the shutdown's sleep). The countdown shows 17 s
    // at the last event; UpsOffDelay is 2 minutes.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<bool>("mainsFailed");
    QTest::addColumn<float>("inputVoltage");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("outputOff");

    QTest::newRow("a status reading shows the link up")
        << QStringList{QStringLiteral("mains")} << true << false << 220.0f << QString() << false;
    // Losing the link changes linkUp alone: the mains failure and the 0 V from before stay
    // readable as the last known state.
    QTest::newRow("a lost link keeps the last values, stale")
        << QStringList{QStringLiteral("fail"), QStringLiteral("lost")} << false << true << 0.0f
        << QString() << false;
    QTest::newRow("the information keeps the status")
        << QStringList{QStringLiteral("fail"), QStringLiteral("info")} << true << true << 0.0f
        << "KS-1000" << false;
    // The values change from 220 V to 0 V across the loss, so the row also shows that the old ones
    // are replaced.
    QTest::newRow("a reading after the loss shows the link up again")
        << QStringList{QStringLiteral("mains"), QStringLiteral("lost"), QStringLiteral("fail")}
        << true << true << 0.0f << QString() << false;
    QTest::newRow("the countdown between replies")
        << QStringList{QStringLiteral("fail"), QStringLiteral("tick")} << true << true << 0.0f
        << QString() << false;
    // The link is its state's: only a status reply connects it.
    QTest::newRow("an information reply after the loss leaves the values stale")
        << QStringList{QStringLiteral("fail"), QStringLiteral("lost"), QStringLiteral("info")}
        << false << true << 0.0f << "KS-1000" << false;
    // The second tick comes after the reload and must not make the link look up; the old values
    // stay in place meanwhile.
    QTest::newRow("reloaded on a new port: stale until it answers")
        << QStringList{QStringLiteral("fail"), QStringLiteral("tick"), QStringLiteral("reload"),
                       QStringLiteral("tick")}
        << false << true << 0.0f << QString() << false;
    QTest::newRow("the new port's first reply is fresh")
        << QStringList{QStringLiteral("fail"), QStringLiteral("reload"), QStringLiteral("fail")}
        << true << true << 0.0f << QString() << false;
    QTest::newRow("the power-off shows the output off")
        << QStringList{QStringLiteral("fail"), QStringLiteral("off")} << true << true << 0.0f
        << QString() << true;
    QTest::newRow("awake after the shutdown's sleep: the output is on")
        << QStringList{QStringLiteral("fail"), QStringLiteral("off"), QStringLiteral("awake")}
        << true << true << 0.0f << QString() << false;
}

void UpsSnapshotFeedTest::eachEventIsHandedOnWhole()
{
    QFETCH(QStringList, events);
    QFETCH(bool, linkUp);
    QFETCH(bool, mainsFailed);
    QFETCH(float, inputVoltage);
    QFETCH(QString, model);
    QFETCH(bool, outputOff);
    // Two minutes, expected below as 120 seconds.
    module1().Settings[SettingsRecord::UpsOffDelay] = 2;

    // Written as the power-state step and the link supervision write them.
    PowerState power;
    LinkState link;
    UpsSnapshotFeed feed(power, link);
    QSignalSpy changed(&feed, &UpsSnapshotFeed::changed);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString &event = events[i];
        // Earlier events pass 40 and the last one 17. For "fail", "tick" that is 40, then 17, so a
        // feed that kept the countdown of an earlier event would fail the row.
        const std::optional<int> seconds = i + 1 == events.size() ? std::optional(17) : 40;
        if (event == QLatin1String("mains") || event == QLatin1String("fail")) {
            const bool failed = event == QLatin1String("fail");
            // The power state is brought up to date first, so that the snapshot made for this
            // reading already carries it.
            power.update({failed, false, false, false});
            feed.readingDecoded(statusReading(failed ? 0.0f : 220.0f, failed), seconds);
            // Set only after the reading was handed on. The snapshot of a single "mains" therefore
            // has to show the link up from the status reply itself.
            link.setLink(LinkState::Link::Connected);
        } else if (event == QLatin1String("info")) {
            feed.readingDecoded(informationReading(), seconds);
        } else if (event == QLatin1String("lost")) {
            // Here the order is the other way round: the link is already lost when the feed is
            // told.
            link.setLink(LinkState::Link::Lost);
            feed.linkLost(seconds);
        } else if (event == QLatin1String("tick")) {
            feed.countdownChanged(seconds);
        } else if (event == QLatin1String("reload")) {
            // The reset drops the old port's connection before the new source is named, so
            // lineOpened finds a link that has not answered yet.
            link.reset();
            link.setSource({LinkSource::Kind::SerialPort, 3, QString()});
            feed.lineOpened(seconds);
        } else if (event == QLatin1String("off")) {
            feed.shutdownFinished(true, seconds);
        } else if (event == QLatin1String("awake")) {
            feed.watchingResumed(seconds);
        } else {
            QFAIL(qPrintable(event));
        }
    }

    // One signal for each event, no more and no fewer, including those that change little but the
    // countdown.
    QCOMPARE(changed.size(), events.size());
    const auto handed = changed.last().at(0).value<UpsSnapshot>();
    QCOMPARE(handed.linkUp, linkUp);
    QCOMPARE(handed.power.mainsFailed, mainsFailed);
    QCOMPARE(handed.values[UpsReading::InputVoltage], std::optional(inputVoltage));
    QCOMPARE(handed.information.model, model);
    QCOMPARE(handed.outputOff, outputOff);
    QCOMPARE(handed.countdownSeconds, std::optional(17));
    QCOMPARE(handed.shutdownDelaySeconds, std::optional(120));
    // Who asks the feed directly must get the same link state as who listens to its signal.
    QCOMPARE(feed.snapshot().linkUp, handed.linkUp);
}

void UpsSnapshotFeedTest::aRefusedPowerOffChangesNothing()
{
    module1().Settings[SettingsRecord::UpsOffDelay] = 0;
    PowerState power;
    LinkState link;
    UpsSnapshotFeed feed(power, link);
    // Sent before the spy exists, so its own change isn't counted and the feed has a state that
    // could be disturbed.
    feed.readingDecoded(statusReading(0.0f, true), 5);
    QSignalSpy changed(&feed, &UpsSnapshotFeed::changed);
    // False stands for a power-off that was not carried out. The empty countdown passed along must
    // not lead to a signal either.
    feed.shutdownFinished(false, std::nullopt);
    QCOMPARE(changed.size(), 0);
    QVERIFY(!feed.snapshot().outputOff);
    // Half a minute for the switch-off delay of 0.
    QCOMPARE(feed.snapshot().shutdownDelaySeconds, std::optional(30));
}

QTEST_GUILESS_MAIN(UpsSnapshotFeedTest)
#include "test_UpsSnapshotFeed.moc"
