/*
 * Turns each status reply into a verdict by moving failure flags from acted to held. judge is the
 * hub: it first lets followTest advance the record of a self-test, from a sent command or the
 * UPS's own bit through to endTest, then settles mains, low battery and fault. Between replies the
 * delay timer or a lost link lifts a hold and emits released, which asks for judge to be called
 * again. commandSent relies on the mains state the latest judge stored.
 */
#include "power/FailureHold.h"

#include "platform/SleepClock.h"
#include "power/Countdown.h"
#include "power/PowerLog.h"
#include "records/EventLog.h"

#include <algorithm>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The replies' times jitter by a few milliseconds: 1999 ms between two is 2 s.
qint64 wholeSeconds(milliseconds t)
{
    return std::chrono::round<seconds>(t).count();
}

} // namespace

FailureHold::FailureHold(const SleepClock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_delayTimer.setSingleShot(true);
    // A coarse timer may fire a little early; the delay is a promise to the user.
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_delayTimer, &QTimer::timeout, this, &FailureHold::tick);
}

void FailureHold::setOnBatteryDelay(seconds delay)
{
    // A negative delay becomes zero, and judge treats zero as no delay at all.
    m_delay = std::max(delay, seconds(0));
}

void FailureHold::commandSent(const UpsCommand &command)
{
    using Kind = UpsCommand::Kind;
    if (command.kind != Kind::QuickTest && command.kind != Kind::DeepTest)
        return;
    // A UPS on battery runs no test: its mains bit is the outage's, not the test's.
    if (m_lastMainsFailed || testUnderWay()) {
        qCDebug(lcPower) << "self-test command sent during a mains failure or a test: it holds "
                            "nothing";
        return;
    }
    m_sent = Sent{command.kind == Kind::QuickTest ? TestKind::Quick : TestKind::Deep,
                  m_clock.sinceBoot()};
    qCDebug(lcPower).noquote() << "self-test command sent:" << testName(m_sent->kind);
}

QString FailureHold::testName(TestKind kind)
{
    switch (kind) {
    case TestKind::Quick:
        return QStringLiteral("UPS self-test (10 s)");
    case TestKind::Deep:
        return QStringLiteral("UPS self-test till battery low");
    case TestKind::UpsOwn:
        break;
    }
    return QStringLiteral("UPS self-test (started at the UPS)");
}

milliseconds FailureHold::bound(TestKind kind) const
{
    if (kind == TestKind::Quick)
        return QuickTestBound;
    const Countdown::Times t = Countdown::times();
    // With 600 s of full time and 120 s for a low battery the bound is 480 s; with 60 and 50 the
    // difference of 10 s is raised to 30 s.
    return std::max<milliseconds>(QuickTestBound, seconds(qMax(0, t.full - t.lowBattery)));
}

void FailureHold::followTest(const UpsStatusBits &bits, milliseconds now, bool mainsActed)
{
    if (m_sent && !m_test && now - m_sent->at > TestStartWindow) {
        qCDebug(lcPower).noquote() << testName(m_sent->kind) << "not taken up by the UPS within"
                                   << wholeSeconds(TestStartWindow) << "s";
        m_sent.reset();
    }
    if (!m_test) {
        // A UPS that shows no test bit shows our test by going to its battery.
        if (!bits.selfTest && !(m_sent && bits.mainsFailed))
            return;
        if (mainsActed) {
            qCDebug(lcPower) << "self-test shown during an outage acted on: it holds nothing";
            m_sent.reset();
            return;
        }
        Test test;
        test.kind = m_sent ? m_sent->kind : TestKind::UpsOwn;
        test.started = m_sent ? m_sent->at : now;
        m_test = test;
        m_sent.reset();
        qCDebug(lcPower).noquote()
            << testName(m_test->kind) << "under way: its failures are held for"
            << wholeSeconds(bound(m_test->kind)) << "s at most";
    }

    Test &test = *m_test;
    test.bitSeen = test.bitSeen || bits.selfTest;
    // Once the test bit has been seen, only its clearing ends the test, even with mains failed.
    // For a UPS that never shows it, the first reply with mains normal does; an outage during such
    // a test looks the same as the test, and the bound or the low-battery grace ends that hold.
    const bool running = test.bitSeen ? bits.selfTest : bits.mainsFailed;
    if (!running) {
        endTest(now, bits.mainsFailed);
        return;
    }
    if (test.over)
        return;
    test.lowSeen = test.lowSeen || bits.batteryLow;
    test.faultSeen = test.faultSeen || bits.upsFailed;
    // Set at the first low battery or fault and not cleared if that goes away: seen at 5 s and
    // gone at 7 s, it still ends the hold at a reply after 15 s.
    if ((bits.batteryLow || bits.upsFailed) && !test.lowSince)
        test.lowSince = now;
    if (now - test.started > bound(test.kind))
        giveUpTest(QStringLiteral("%1 still under way after %2 s: what the UPS reports is "
                                  "acted on again")
                       .arg(testName(test.kind))
                       .arg(wholeSeconds(now - test.started)));
    else if (test.lowSince && now - *test.lowSince > LowBatteryGrace)
        giveUpTest(QStringLiteral("%1 failed: %2 and the test has not ended after %3 s, so "
                                  "that is acted on")
                       .arg(testName(test.kind), test.lowSeen
                                                     ? QStringLiteral("the battery is low")
                                                     : QStringLiteral("the UPS reports a fault"))
                       .arg(wholeSeconds(now - *test.lowSince)));
}

void FailureHold::giveUpTest(const QString &why)
{
    // The record stays, marked over, until the test really ends: dropped here, a test bit still
    // set would open a new test at the next reply and start the hold again.
    m_test->over = true;
    qCDebug(lcPower).noquote() << "self-test no longer held:" << why;
    // The test's one record: its end says nothing more.
    WriteLog(why, Priority::Warning);
}

void FailureHold::endTest(milliseconds now, bool mainsFailed)
{
    const Test test = *std::exchange(m_test, std::nullopt);
    qCDebug(lcPower).noquote() << testName(test.kind) << "ended after"
                               << wholeSeconds(now - test.started) << "s";
    if (test.over)
        return;
    const QString name = testName(test.kind);
    const qint64 took = wholeSeconds(now - test.started);
    if (mainsFailed)
        // A UPS ends its test when the mains fails: what follows is an outage.
        WriteLog(QStringLiteral("%1 ended by a mains failure after %2 s").arg(name).arg(took),
                 Priority::Notice);
    else if (test.lowSeen && test.kind == TestKind::Deep)
        // Its planned end, no failure.
        WriteLog(QStringLiteral("%1 ended at the low battery after %2 s").arg(name).arg(took),
                 Priority::Notice);
    else if (test.lowSeen)
        WriteLog(QStringLiteral("%1 failed: the battery went low during the test").arg(name),
                 Priority::Warning);
    else if (test.faultSeen)
        WriteLog(QStringLiteral("%1 failed: the UPS reported a fault during the test").arg(name),
                 Priority::Warning);
    else
        WriteLog(QStringLiteral("%1 passed after %2 s").arg(name).arg(took), Priority::Notice);
}

FailureHold::Verdict FailureHold::judge(const UpsStatusBits &bits, bool countUnderWay)
{
    const milliseconds now = m_clock.sinceBoot();
    const PowerFlags flags = PowerFlags::of(bits);
    m_lastMainsFailed = flags.mainsFailed;
    const bool mainsActed = m_mainsActed || countUnderWay;
    // Has to come before the flags are sorted: a test that ends or is given up at this reply must
    // hold nothing in it.
    followTest(bits, now, mainsActed);

    Verdict v;
    v.acted = flags;
    const bool testHolds = testUnderWay();
    if (testHolds) {
        // A low battery during a test is the test's result first; it is acted on once the
        // test has ended, or once its grace is over.
        v.held.batteryLow = flags.batteryLow;
        v.held.upsFailed = flags.upsFailed;
        v.acted.batteryLow = false;
        v.acted.upsFailed = false;
    }

    const bool wasHolding = std::exchange(m_holding, false);
    if (!flags.mainsFailed) {
        // Acting on a failure at the end of this method clears its start time, so no blip is
        // recorded for it then. One put down to a test is left to the test's own record.
        if (m_failureSince && !m_failureIsTests)
            WriteLog(QStringLiteral("Mains failed for %1 s, less than the on-battery delay of %2 "
                                    "s: nothing done")
                         .arg(wholeSeconds(now - *m_failureSince))
                         .arg(m_delay.count()));
        m_failureSince.reset();
        m_failureIsTests = false;
        m_delayTimer.stop();
        m_delayRanOut = false;
        m_mainsActed = false;
        m_holding = testHolds && (v.held.batteryLow || v.held.upsFailed);
        v.mainsRule = "mains normal";
        return v;
    }
    if (mainsActed) {
        // Latched until mains is normal, so the outage stays acted on even if the count stops.
        // spent stays zero here: the held time is charged once, at the reply that first acts.
        m_mainsActed = true;
        v.mainsRule = "mains failed";
        return v;
    }
    if (!m_failureSince) {
        m_failureSince = now;
        m_failureIsTests = testHolds;
    }
    const milliseconds held = now - *m_failureSince;
    if (testHolds) {
        m_holding = true;
        v.acted.mainsFailed = false;
        v.held.mainsFailed = true;
        v.mainsRule = "mains failed during a self-test: held";
        if (!wasHolding)
            qCDebug(lcPower) << "mains failure held: a self-test is under way";
        return v;
    }
    const bool blipPossible = !flags.batteryLow && !flags.upsFailed && !m_delayRanOut;
    if (m_delay.count() > 0 && blipPossible && held < m_delay) {
        // After a test that ended in an outage the delay counts from the first failed reply, not
        // from the test's end: with a 20 s delay and 12 s already held, the timer gets the
        // remaining 8 s. No longer the test's, the failure is recorded as a blip if mains returns
        // in time.
        m_failureIsTests = false;
        if (!m_delayTimer.isActive())
            m_delayTimer.start(m_delay - held);
        m_holding = true;
        v.acted.mainsFailed = false;
        v.held.mainsFailed = true;
        v.mainsRule = "mains failed within the on-battery delay: held";
        if (!wasHolding)
            qCDebug(lcPower) << "mains failure held: on-battery delay of" << m_delay.count() << "s";
        return v;
    }
    m_mainsActed = true;
    // A failure first seen at 100 s and acted on at 110 s gives 10 s; with no hold the start time
    // was set just above, so this is zero.
    v.spent = std::chrono::round<seconds>(held);
    if (m_failureIsTests)
        v.mainsRule = "mains still failed after a self-test: acted on, its time spent";
    else if (m_delay.count() > 0 && held >= m_delay)
        v.mainsRule = "mains failed for the on-battery delay: acted on, the delay spent";
    else if (m_delay.count() > 0)
        v.mainsRule = "mains failed with a low battery or a UPS fault: no delay";
    else
        v.mainsRule = "mains failed";
    m_failureSince.reset();
    m_failureIsTests = false;
    m_delayTimer.stop();
    m_delayRanOut = false;
    return v;
}

void FailureHold::tick()
{
    m_delayTimer.stop();
    if (!m_failureSince)
        return;
    // Set before the signal: a judge called from it may find the time held a few milliseconds
    // short of the delay and would hold again. During a self-test the failure stays held, but it
    // is acted on without further delay once the test is over.
    m_delayRanOut = true;
    emit released();
}

void FailureHold::linkLost()
{
    if (m_test && !m_test->over)
        giveUpTest(QStringLiteral("%1: the UPS stopped answering during the test")
                       .arg(testName(m_test->kind)));
    m_sent.reset();
    // Unlike tick, this asks for no failure start time, because a low battery or fault held with
    // mains normal is released too.
    if (!m_holding)
        return;
    m_delayRanOut = true;
    emit released();
}

// The configured delay is kept: it is a setting, not part of an outage.
void FailureHold::reset()
{
    m_delayTimer.stop();
    m_delayRanOut = false;
    m_lastMainsFailed = false;
    m_mainsActed = false;
    m_failureSince.reset();
    m_failureIsTests = false;
    m_sent.reset();
    m_test.reset();
    m_holding = false;
}
