/*
 * Feeds EventSource scripted sequences of link changes, status replies and countdown ticks and
 * checks which events it raises, in which order and with what content. A row is one string;
 * steps() splits it, play() turns the steps into calls on a new EventSource and collects its
 * events, and names() joins them into one line to compare. Nothing here waits: the events are in
 * the list by the time a call returns. The language offset is shared by the whole process, so
 * init() resets it before each test.
 */
#include "common/Module1.h"
#include "integrations/EventSource.h"

#include "support/FakeClock.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The clock stays at this moment throughout play(), so it is the time an event carries, and its
// date is the "today" of the AHEAD steps.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Plays the steps on an EventSource and gives the events it raised, by name (a self-test's with
// its result: "self-test:passed").
//   "<bits>"       a decoded status reply: mains failed, battery low, bypass, UPS failed and,
//                  when there is a fifth, the self-test bit ("1000", "00001")
//   "LOST"         the link is lost; "SEARCH" searched for again, as at a reload
//   "COUNT <n>"    the countdown counts, n seconds left; "STOP" it stops
//   "ALERT"        the countdown asks for the alert
//   "BEGUN", "REFUSED <why>"
//   "AHEAD H:mm"   the schedule announces a shutdown at that time today
//   "REPLACE <text>", "BATTWARN <text>"   the battery's reminder and a self-test's warning
QList<MonitorEvent> play(const QStringList &steps)
{
    // Clock and source are new in each call, so no row sees what an earlier one left behind.
    FakeClock clock(kNoon);
    EventSource source(clock);
    QList<MonitorEvent> events;
    QObject::connect(&source, &EventSource::eventOccurred, &source,
                     [&events](const MonitorEvent &e) { events << e; });
    // linkChanged() wants the old state as well as the new one, so play() keeps track of it. It
    // begins as Searching, which is why a first reply raises no link-back.
    LinkState::Link link = LinkState::Link::Searching;
    // Kept from step to step: a status reply or ALERT after "COUNT 19" passes 19 along until
    // another COUNT or a STOP changes it. LOST leaves it alone.
    std::optional<int> secondsLeft;
    for (const QString &step : steps) {
        // All that follows the first space, so "REFUSED no answer" gives "no answer" whole.
        const QString rest = step.section(u' ', 1);
        const auto linkTo = [&](LinkState::Link now) {
            // std::exchange stores the new state and hands back the old one, which becomes the
            // second argument.
            source.linkChanged(now, std::exchange(link, now));
        };
        if (step == u"LOST") {
            linkTo(LinkState::Link::Lost);
        } else if (step == u"SEARCH") {
            linkTo(LinkState::Link::Searching);
        } else if (step.startsWith(u"COUNT ")) {
            secondsLeft = rest.toInt();
            source.countdownChanged(true, secondsLeft);
        } else if (step == u"STOP") {
            secondsLeft.reset();
            source.countdownChanged(false, secondsLeft);
        } else if (step == u"ALERT") {
            source.alertRequested(secondsLeft);
        } else if (step == u"BEGUN") {
            source.shutdownBegun();
        } else if (step.startsWith(u"REFUSED ")) {
            source.powerOffRefused(rest);
        } else if (step.startsWith(u"REPLACE ")) {
            source.batteryReplaceDue(rest);
        } else if (step.startsWith(u"BATTWARN ")) {
            source.batteryWarning(rest);
        } else if (step.startsWith(u"AHEAD ")) {
            source.shutdownAhead(
                QDateTime(kNoon.date(), QTime::fromString(rest, QStringLiteral("H:mm")), Qt::UTC));
        } else {
            // A step that matched no word above is read as status bits and must have at least four
            // characters. A new word therefore needs its own branch before this one.
            UpsReading reading;
            // The voltage follows the mains bit, so reading and status agree: "1000" means 0 V,
            // "0000" means 230 V.
            reading.values[UpsReading::InputVoltage] = step[0] == u'1' ? 0.0f : 230.0f;
            reading.values[UpsReading::BatteryCharge] = 90.0f;
            reading.status.mainsFailed = step[0] == u'1';
            reading.status.batteryLow = step[1] == u'1';
            reading.status.bypass = step[2] == u'1';
            reading.status.upsFailed = step[3] == u'1';
            reading.status.selfTest = step.size() > 4 && step[4] == u'1';
            // The status goes in before the link is set to Connected. Rows depend on that order:
            // "1000, LOST, 0000" gives mains-back before link-back.
            source.statusDecoded(reading, PowerFlags::of(reading.status), secondsLeft);
            // The link is connected right after a status reply's handlers.
            if (link != LinkState::Link::Connected)
                linkTo(LinkState::Link::Connected);
        }
    }
    return events;
}

// "0000, 1000, COUNT 19": the steps of a row.
QStringList steps(const char *list)
{
    // Splits at a comma followed by a space, so the text of a step must not contain that pair.
    // "1000, COUNT 19" becomes "1000" and "COUNT 19".
    return QString::fromLatin1(list).split(QStringLiteral(", "));
}

// Joins the names with spaces, which works because the names have none. Only a self-test's result
// gets a suffix, as in "online self-test:passed".
QString names(const QList<MonitorEvent> &events)
{
    QStringList out;
    for (const MonitorEvent &e : events)
        out << (e.kind == MonitorEvent::Kind::SelfTestResult
                    ? e.name() + u':' + MonitorEvent::testResultName(e.testResult)
                    : e.name());
    return out.join(u' ');
}

} // namespace

class EventSourceTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { module1().LanguageOffset = 0; }
    void eachEventOnceWhenItBegins_data();
    void eachEventOnceWhenItBegins();
    void anEventCarriesTheStateOfItsMoment();
    void theMessageIsInTheUsersLanguage_data();
    void theMessageIsInTheUsersLanguage();
    void namesAndNotifyTypes();
    void theBatteryEventsCarryTheirText();
};

void EventSourceTest::eachEventOnceWhenItBegins_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("events");

    QTest::newRow("the first reply on mains") << steps("0000, 0000") << QString::fromUtf8("online");
    // The bits 1101 are mains failed, battery low, no bypass and UPS failed: one reply, three
    // events, in the order of the bits.
    QTest::newRow("the first reply tells each failure that holds")
        << steps("1101") << QString::fromUtf8("on-battery low-battery ups-failure");
    // Three ALERT steps give one alert-shown, and COUNT 3 is a later tick of the countdown begun
    // at 19. The reply 1100 adds low-battery alone, since the mains failure has already been told.
    QTest::newRow("a mains failure through to the shutdown")
        << steps("0000, 1000, COUNT 19, ALERT, 1000, ALERT, 1100, COUNT 3, ALERT, BEGUN")
        << QString::fromUtf8(
               "online on-battery countdown-started alert-shown low-battery shutdown-begun");
    // The reply 1000 after the refusal raises nothing, because the outage is still the same one;
    // 0000 ends it.
    QTest::newRow("a refused power-off, then mains back")
        << steps("0000, 1000, COUNT 5, BEGUN, REFUSED no answer, 1000, 0000")
        << QString::fromUtf8(
               "online on-battery countdown-started shutdown-begun power-off-refused mains-back");
    // The reply 0000 ends the first outage and STOP its countdown, so the same steps raise the
    // same three events a second time.
    QTest::newRow("each outage is told anew, its alert too")
        << steps("0000, 1000, COUNT 9, ALERT, 0000, STOP, 1000, COUNT 9, ALERT")
        << QString::fromUtf8(
               "online on-battery countdown-started alert-shown mains-back on-battery "
               "countdown-started alert-shown");
    QTest::newRow("the battery's reminder each time it comes, and a test's warning")
        << steps("0000, REPLACE due, BATTWARN drop, REPLACE due")
        << QString::fromUtf8("online battery-replace battery-warning battery-replace");
    // The state before the loss is remembered: the reply after it still says on battery, so just
    // link-back is new.
    QTest::newRow("a loss on battery does not tell the outage again")
        << steps("0000, 1000, LOST, 1000")
        << QString::fromUtf8("online on-battery link-lost link-back");
    QTest::newRow("mains back during a loss is told at the next reply")
        << steps("1000, LOST, 0000")
        << QString::fromUtf8("on-battery link-lost mains-back link-back");
    // Going from Searching to Lost counts as a loss even though no reply ever came. The first
    // reply then gives online, followed by link-back.
    QTest::newRow("a UPS that does not answer at the start, then does")
        << steps("LOST, 0000") << QString::fromUtf8("link-lost online link-back");
    // From Connected back to Searching and on to Connected: neither link-lost nor link-back is
    // raised, and online is not repeated.
    QTest::newRow("a reload searching again is no loss")
        << steps("0000, SEARCH, 0000") << QString::fromUtf8("online");
    // Bypass falls at 0001 and rises again at 0011, so it is told twice. The fault bit stays set
    // over the last three replies and is told once.
    QTest::newRow("bypass and a fault, each on its rise")
        << steps("0000, 0010, 0011, 0001, 0011")
        << QString::fromUtf8("online bypass ups-failure bypass");
    // The result comes when the fifth bit falls, not while it is set, so two replies during the
    // test give one event.
    QTest::newRow("a self-test that passed")
        << steps("0000, 00001, 00001, 0000") << QString::fromUtf8("online self-test:passed");
    // The low battery is an event of its own at once, and it turns the result into failed when the
    // test ends.
    QTest::newRow("a self-test that ran the battery low")
        << steps("0000, 00001, 01001, 0000")
        << QString::fromUtf8("online low-battery self-test:failed");
    // The last reply clears the test bit and reports the mains failure together; on-battery comes
    // first, then the result.
    QTest::newRow("a self-test cut short by a mains failure")
        << steps("0000, 00001, 1000")
        << QString::fromUtf8("online on-battery self-test:interrupted");
    // Three announcements but two different times: the repeated 12:30 is dropped, 13:00 is new.
    QTest::newRow("a scheduled shutdown announced at every tick is one event per time")
        << steps("AHEAD 12:30, AHEAD 12:30, AHEAD 13:00")
        << QString::fromUtf8("shutdown-ahead shutdown-ahead");
    // COUNT 8 continues the countdown begun at 9. After STOP the next COUNT is a start again,
    // whatever its number.
    QTest::newRow("a countdown's ticks are no new start")
        << steps("1000, COUNT 9, COUNT 8, STOP, COUNT 5")
        << QString::fromUtf8("on-battery countdown-started countdown-started");
}

void EventSourceTest::eachEventOnceWhenItBegins()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, events);
    QCOMPARE(names(play(steps)), events);
}

void EventSourceTest::anEventCarriesTheStateOfItsMoment()
{
    // COUNT 12 raises no event, since the countdown is already running, but it changes the seconds
    // that ALERT passes on.
    const QList<MonitorEvent> events =
        play(steps("1000, COUNT 19, LOST, COUNT 12, ALERT, REFUSED logind said no"));
    // Comes first so that the indexes used below are known to exist and to mean these events.
    QCOMPARE(names(events), QStringLiteral("on-battery countdown-started link-lost alert-shown "
                                           "power-off-refused"));
    // The reply's readings while the UPS answers; none once it is lost.
    QCOMPARE(events[0].readings[UpsReading::InputVoltage], std::optional<float>(0.0f));
    QCOMPARE(events[0].readings[UpsReading::BatteryCharge], std::optional<float>(90.0f));
    QCOMPARE(events[1].secondsLeft, std::optional<int>(19));
    // Lost means no reading at all: an empty value, not the 90 % of the last reply.
    QCOMPARE(events[3].readings[UpsReading::BatteryCharge], std::optional<float>());
    // The time left does not depend on the link: it is the 12 of the COUNT after the loss, not the
    // 19 of the start.
    QCOMPARE(events[3].secondsLeft, std::optional<int>(12));
    QCOMPARE(events[3].message, QStringLiteral("Warning: the computer shuts down in 12 s."));
    QCOMPARE(events[4].refusal, QStringLiteral("logind said no"));
    QVERIFY2(events[4].message.contains(QStringLiteral("(logind said no)")),
             qPrintable(events[4].message));
    QCOMPARE(events[0].at, kNoon);
}

void EventSourceTest::theMessageIsInTheUsersLanguage_data()
{
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << 0 << "Shutdown countdown"
                             << QString::fromUtf8(
                                    "The computer shuts down in 19 s unless mains power returns.");
    QTest::newRow("Chinese") << 1000 << QString::fromUtf8("关机倒计时")
                             << QString::fromUtf8("如果市电不恢复，计算机将在19秒后关闭。");
}

void EventSourceTest::theMessageIsInTheUsersLanguage()
{
    QFETCH(int, languageOffset);
    QFETCH(QString, title);
    QFETCH(QString, message);
    // Must come before play(), because the texts are written when an event is raised.
    module1().LanguageOffset = int16_t(languageOffset);
    const QList<MonitorEvent> events = play(steps("1000, COUNT 19"));
    // Guards events[1], the countdown's start; events[0] is the on-battery event of the first
    // reply.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[1].title, title);
    QCOMPARE(events[1].message, message);
}

void EventSourceTest::namesAndNotifyTypes()
{
    // NUT's words where NUT has the event, so a script written for NUT's notify command works.
    QHash<QString, QString> nut;
    // Uses steps() just to split the list at its commas; each pair is then cut at its space into
    // our name and NUT's word.
    for (const QString &pair :
         steps("online ONLINE, on-battery ONBATT, low-battery LOWBATT, "
               "link-lost COMMBAD, link-back COMMOK, shutdown-begun "
               "SHUTDOWN, mains-back ONLINE, bypass BYPASS, battery-replace REPLBATT"))
        nut.insert(pair.section(u' ', 0, 0), pair.section(u' ', 1));
    QSet<QString> seen;
    for (const QString &name : MonitorEvent::allNames()) {
        // Looked up in capitals, so this also checks that names are found whatever their case, and
        // nameOf() must give back the usual spelling.
        const std::optional<MonitorEvent::Kind> kind = MonitorEvent::kindNamed(name.toUpper());
        // Has to stand before *kind below, which needs a value.
        QVERIFY2(kind, qPrintable(name));
        QCOMPARE(MonitorEvent::nameOf(*kind), name);
        const QString type = MonitorEvent::notifyTypeOf(*kind);
        if (nut.contains(name))
            QCOMPARE(type, nut.value(name));
        // Ours are one word of capitals too, and no two events but NUT's ONLINE pair share one.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]+$")).match(type).hasMatch(),
                 qPrintable(type));
        // ONLINE is let through twice, for online and mains-back; a repeat of another type fails
        // here.
        QVERIFY2(type == QLatin1String("ONLINE") || !seen.contains(type), qPrintable(type));
        seen.insert(type);
    }
    // Ties the list of names to the number of kinds, so that a kind added without a name is
    // noticed.
    QCOMPARE(MonitorEvent::allNames().size(), MonitorEvent::KindCount);
    // Part of a name is no match, though battery-replace and battery-warning both begin with it.
    QVERIFY(!MonitorEvent::kindNamed(u"battery"));
}

void EventSourceTest::theBatteryEventsCarryTheirText()
{
    // In Chinese the title is translated, while the message is the text given to the source,
    // unchanged. That shows the two come from different places.
    module1().LanguageOffset = 1000;
    const QList<MonitorEvent> events =
        play(steps("0000, REPLACE due since 2025-03-05, BATTWARN drop of 0.07 V"));
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[1].title, QString::fromUtf8("请更换UPS电池"));
    QCOMPARE(events[1].message, QStringLiteral("due since 2025-03-05"));
    QCOMPARE(events[2].message, QStringLiteral("drop of 0.07 V"));
    // The reading of the moment goes with it, as with every event.
    QCOMPARE(events[2].readings[UpsReading::InputVoltage], std::optional<float>(230.0f));
}

// The tests need no display, just the core application.
QTEST_GUILESS_MAIN(EventSourceTest)
#include "test_eventsource.moc"
