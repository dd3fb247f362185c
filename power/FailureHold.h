#pragma once

#include "common/PowerState.h"
#include "common/UpsCommand.h"
#include "common/UpsReading.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class SleepClock;

// Which of the failures a status reply shows the protection acts on now. Two things hold one
// back: a UPS self-test, during which the UPS runs on its battery on purpose, and the on-battery
// delay, which lets a mains blip pass. A held failure shows in the window, but it starts no
// countdown, dials nobody and writes no log line or daily record. A mains failure acted on after
// a hold is charged with the time it was held, so the shutdown comes when it would have come
// from the failure's first reply.
//
// What keeps the machine protected meanwhile:
// - a mains failure already acted on, or a count under way, is never held;
// - a low battery or a UPS fault ends the on-battery delay at once;
// - a test holds for QuickTestBound at most when it is our 10 s one; any other (ours till the
//   battery is low, or one the UPS started itself) for the battery time less the low-battery
//   time, what a battery takes to get low, and never less than QuickTestBound. Past its bound
//   a test holds nothing more, and the count it starts has the whole test's time spent;
// - a low battery or a UPS fault during a test waits for LowBatteryGrace at most: a UPS ends
//   its test when the battery is low;
// - a lost link ends every hold: a UPS that says nothing more is taken to be on battery.
class FailureHold : public QObject
{
    Q_OBJECT
public:
    // The 10 s of the test, the UPS's switch to its battery and back, and a few polls.
    static constexpr std::chrono::milliseconds QuickTestBound{30'000};
    static constexpr std::chrono::milliseconds LowBatteryGrace{10'000};
    // A test command with no reply showing the test this long after it was not taken up.
    static constexpr std::chrono::milliseconds TestStartWindow{15'000};

    // What to make of one reply's failures.
    struct Verdict
    {
        PowerFlags acted; // to act on now; the others count as normal
        PowerFlags held;  // failed but held back: neither acted on nor normal
        // The mains failure acted on first at this reply had lasted this long, held.
        std::chrono::seconds spent{0};
        // Why the mains block decides as it does, for the developer's trace.
        const char *mainsRule = "";
    };

    explicit FailureHold(const SleepClock &clock, QObject *parent = nullptr);

    void setOnBatteryDelay(std::chrono::seconds delay);
    std::chrono::seconds onBatteryDelay() const { return m_delay; }

    // A test command went out (the menu, the schedule, a network client).
    void commandSent(const UpsCommand &command);
    // The verdict on a decoded status reply's bits. `countUnderWay`: the countdown has begun
    // for this outage already (a count resumed, or one going on through a lost link).
    Verdict judge(const UpsStatusBits &bits, bool countUnderWay);
    // The UPS went silent: nothing is held any more.
    void linkLost();
    // The window was unloaded: nothing held, no test known, as at start.
    void reset();
    // The on-battery delay's timer ran out: the failure has lasted the delay.
    void tick();

    bool holding() const { return m_holding; }
    bool testUnderWay() const { return m_test.has_value() && !m_test->over; }
    bool delayTimerActive() const { return m_delayTimer.isActive(); }

signals:
    // A held failure is to be acted on now, without a new reply: judge the last one again.
    void released();

private:
    enum class TestKind
    {
        Quick,  // our "T"
        Deep,   // our "TL"
        UpsOwn, // shown by the UPS's bit alone: its front panel, its own schedule
    };
    struct Sent
    {
        TestKind kind;
        std::chrono::milliseconds at;
    };
    struct Test
    {
        TestKind kind = TestKind::UpsOwn;
        std::chrono::milliseconds started{0};
        bool bitSeen = false;   // the UPS shows the test bit: its end is the bit's
        bool lowSeen = false;   // the battery went low during it
        bool faultSeen = false; // the UPS reported a fault during it
        std::optional<std::chrono::milliseconds> lowSince;
        bool over = false; // past a bound, or the link lost: it holds nothing any more
    };

    void followTest(const UpsStatusBits &bits, std::chrono::milliseconds now, bool mainsActed);
    void endTest(std::chrono::milliseconds now, bool mainsFailed);
    void giveUpTest(const QString &why);
    std::chrono::milliseconds bound(TestKind kind) const;
    static QString testName(TestKind kind);

    const SleepClock &m_clock;
    std::chrono::seconds m_delay{0};
    QTimer m_delayTimer;
    bool m_delayRanOut = false;
    bool m_lastMainsFailed = false;
    // The mains failure of the replies has been acted on; until mains is back.
    bool m_mainsActed = false;
    // When the failure being held was first seen, and whether a test held it.
    std::optional<std::chrono::milliseconds> m_failureSince;
    bool m_failureIsTests = false;
    std::optional<Sent> m_sent;
    std::optional<Test> m_test;
    bool m_holding = false;
};
