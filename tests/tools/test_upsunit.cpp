/*
 * Checks the simulated unit's replies, status bits, battery and timers without any real waiting:
 * time passes only when a test calls advance. Timed behaviour is probed one millisecond before its
 * limit and again exactly on it. Most slots talk to a UpsUnit directly; those that need timeline
 * events go through a SimSession, with play applying the steps and the unit inside it being
 * examined afterwards. The Q1 reply is the main way to observe the unit, so its fixed layout
 * underlies nearly all the comparisons.
 */
#include "core/SimSession.h"
#include "core/UpsUnit.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Columns in order: vin, one that stays at 000.0 throughout these tests, vout, load, freq, cell,
// temp, then eight status bits and a carriage return, 47 bytes in all.
constexpr char IdleReply[] = "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r";

// Steps are timeline events ("mains-fail", "set vin 98.76") or, with a leading '>', commands
// sent on the line (">Q").
void play(SimSession &session, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(u'>')) {
            // The leading '>' is cut off and a carriage return added, since the session acts only
            // on a terminated command. The reply is discarded.
            session.receive(step.mid(1).toLatin1() + '\r');
            continue;
        }
        const ParsedEvent parsed = parseEvent(step);
        // A failure here returns from play only; the calling slot is marked as failed but goes on
        // with its own checks.
        QVERIFY2(parsed.event, qPrintable(parsed.error));
        session.apply(*parsed.event);
    }
}

SimSession newSession()
{
    // The constant byte source is enough because no step used here asks for garbage or padding.
    return SimSession([] { return quint8(0); });
}

// From the left: mains failed, battery low, two for bypass and fault, one that stays 0 in these
// tests, test running, switch-off pending, beeper on. The slice stops before the carriage return.
QByteArray bitsOf(UpsUnit &unit)
{
    return unit.command("Q1").mid(38, 8);
}

} // namespace

class TestUpsUnit : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void statusLayout_data();
    void statusLayout();
    void informationReplyShape();
    void timedTest_data();
    void timedTest();
    void testCancelledOrRefused();
    void aTestStartedAtTheUnit_data();
    void aTestStartedAtTheUnit();
    void testUntilLowDrainsToLowThenRecovers();
    void longStepMatchesManyShortOnes();
    void switchOff_data();
    void switchOff();
    void switchOffReturnWaitsForMains();
    void cancelSwitchOff_data();
    void cancelSwitchOff();
    void mainsFailureDrainsToLow();
};

void TestUpsUnit::replies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    // An echo is how the unit refuses a command, while an accepted order gives no reply at all.
    // The rows below depend on that difference.
    QTest::newRow("status query") << QByteArray("Q1") << QByteArray(IdleReply);
    QTest::newRow("rating") << QByteArray("F") << QByteArray("#220.0 003 12.00 50.0\r");
    // '#', company in 15, blank, model in 10, blank, version in 10, CR: 39 bytes.
    QTest::newRow("identity") << QByteArray("I")
                              << QByteArray("#KSIM WORKS      KS-1000    V3.0      \r");
    QTest::newRow("unknown echoed") << QByteArray("XYZ") << QByteArray("XYZ\r");
    QTest::newRow("lower-case query echoed") << QByteArray("q1") << QByteArray("q1\r");
    // It has the form of a timed test, but zero minutes is no length, so it is refused.
    QTest::newRow("zero-minute test echoed") << QByteArray("T00") << QByteArray("T00\r");
    // Whole minutes need two digits, as in S03; a single digit is accepted only after a point, as
    // in S.5.
    QTest::newRow("one-digit switch-off echoed") << QByteArray("S5") << QByteArray("S5\r");
    // The restore time needs four digits, as in S01R0001.
    QTest::newRow("short restore time echoed") << QByteArray("S01R01") << QByteArray("S01R01\r");
    for (const char *silent : {"T", "T05", "TL", "CT", "Q", "C", "S.5", "S03", "S01R0001"})
        QTest::newRow(silent) << QByteArray(silent) << QByteArray();
}

void TestUpsUnit::replies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    // Each row gets a new unit, so a test or switch-off started by one command cannot affect the
    // next.
    UpsUnit unit;
    QCOMPARE(unit.command(command), reply);
}

void TestUpsUnit::statusLayout_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("idle") << QStringList() << QByteArray(IdleReply);
    // Losing mains zeroes vin and freq, while vout and load stay as they were because the battery
    // carries the output.
    QTest::newRow("mains failed") << QStringList{QStringLiteral("mains-fail")}
                                  << QByteArray("(000.0 000.0 219.5 045 00.0 2.25 25.0 10000000\r");
    // The cell still reads 2.25, so the low-battery bit here comes from the event and not from the
    // voltage.
    QTest::newRow("flags forced") << QStringList{QStringLiteral("battery-low"),
                                                 QStringLiteral("fault"), QStringLiteral("bypass")}
                                  << QByteArray("(220.0 000.0 219.5 045 50.0 2.25 25.0 01110000\r");
    QTest::newRow("flags cleared again")
        << QStringList{QStringLiteral("battery-low"), QStringLiteral("fault"),
                       QStringLiteral("bypass"),      QStringLiteral("battery-normal"),
                       QStringLiteral("fault-clear"), QStringLiteral("bypass-clear"),
                       QStringLiteral("mains-fail"),  QStringLiteral("mains-normal")}
        << QByteArray(IdleReply);
    QTest::newRow("beeper toggled")
        << QStringList{QStringLiteral(">Q")}
        << QByteArray("(220.0 000.0 219.5 045 50.0 2.25 25.0 00000001\r");
    QTest::newRow("beeper toggled twice")
        << QStringList{QStringLiteral(">Q"), QStringLiteral(">Q")} << QByteArray(IdleReply);
    // Values are rounded to the column's decimals and filled with zeros on the left: 98.76 becomes
    // 098.8 and 5 becomes 005.0.
    QTest::newRow("narrow values zero-padded")
        << QStringList{QStringLiteral("set vin 98.76"), QStringLiteral("set vout 5"),
                       QStringLiteral("set load 7"), QStringLiteral("set freq 9.5"),
                       QStringLiteral("set temp 3")}
        << QByteArray("(098.8 000.0 005.0 007 09.5 2.25 03.0 00000000\r");
    // The largest value of each settable field fills its column exactly, so the reply does not
    // grow.
    QTest::newRow("widest values")
        << QStringList{QStringLiteral("set vin 999.9"), QStringLiteral("set vout 999.9"),
                       QStringLiteral("set load 999"),  QStringLiteral("set freq 99.9"),
                       QStringLiteral("set cell 9.99"), QStringLiteral("set temp 99.9")}
        << QByteArray("(999.9 000.0 999.9 999 99.9 9.99 99.9 00000000\r");
    // The minus sign takes the place of the tens digit, so -9.9 still fits four characters. A cell
    // of 1.50 sets the low-battery bit without any battery-low event.
    QTest::newRow("negative temperature, low cell")
        << QStringList{QStringLiteral("set temp -9.9"), QStringLiteral("set cell 1.5")}
        << QByteArray("(220.0 000.0 219.5 045 50.0 1.50 -9.9 01000000\r");
}

void TestUpsUnit::statusLayout()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, reply);
    SimSession session = newSession();
    play(session, steps);
    const QByteArray got = session.unit().command("Q1");
    // The length is checked on its own because bitsOf and other readers of the reply rely on fixed
    // offsets.
    QCOMPARE(got.size(), 47);
    QCOMPARE(got, reply);
}

void TestUpsUnit::informationReplyShape()
{
    const QByteArray reply = UpsUnit().command("MD");
    QVERIFY(reply.endsWith('\r'));
    // The carriage return is not counted in the thirty characters.
    QVERIFY(reply.size() - 1 >= 30);
    // Eight commas separate nine fields.
    QCOMPARE(reply.count(','), 8);
}

void TestUpsUnit::timedTest_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<std::chrono::milliseconds>("length");
    // T alone runs for ten seconds; the two digits in T02 are minutes.
    QTest::newRow("T") << QByteArray("T") << std::chrono::milliseconds(10s);
    QTest::newRow("T02") << QByteArray("T02") << std::chrono::milliseconds(2min);
}

void TestUpsUnit::timedTest()
{
    QFETCH(QByteArray, command);
    QFETCH(std::chrono::milliseconds, length);
    UpsUnit unit;
    unit.command(command);
    QCOMPARE(bitsOf(unit), QByteArray("00000100"));
    // Stops one millisecond short of the end, so the test must still be running here and the next
    // millisecond must end it.
    unit.advance(length - 1ms);
    QCOMPARE(bitsOf(unit), QByteArray("00000100"));
    QVERIFY(unit.cellVoltage() < 2.25); // runs on battery
    unit.advance(1ms);
    QCOMPARE(bitsOf(unit), QByteArray("00000000"));
}

void TestUpsUnit::aTestStartedAtTheUnit_data()
{
    // Steps may start the test with a self-test event or with T on the line; both must behave
    // alike.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<std::chrono::milliseconds>("length");
    QTest::addColumn<QByteArray>("bitsDuring");
    QTest::newRow("ten seconds by default")
        << QStringList{QStringLiteral("self-test")} << std::chrono::milliseconds(10s)
        << QByteArray("00000100");
    QTest::newRow("its length given") << QStringList{QStringLiteral("self-test 3")}
                                      << std::chrono::milliseconds(3s) << QByteArray("00000100");
    // With test-mains on, a running test sets the mains bit next to the test bit, although mains
    // has not failed.
    QTest::newRow("a unit that shows the mains bit for it")
        << QStringList{QStringLiteral("test-mains on"), QStringLiteral("self-test")}
        << std::chrono::milliseconds(10s) << QByteArray("10000100");
    QTest::newRow("our T on such a unit")
        << QStringList{QStringLiteral("test-mains on"), QStringLiteral(">T")}
        << std::chrono::milliseconds(10s) << QByteArray("10000100");
    // Switching the option off again leaves no trace on a later test.
    QTest::newRow("shown again as a plain test")
        << QStringList{QStringLiteral("test-mains on"), QStringLiteral("test-mains off"),
                       QStringLiteral(">T")}
        << std::chrono::milliseconds(10s) << QByteArray("00000100");
}

void TestUpsUnit::aTestStartedAtTheUnit()
{
    QFETCH(QStringList, steps);
    QFETCH(std::chrono::milliseconds, length);
    QFETCH(QByteArray, bitsDuring);
    SimSession session = newSession();
    play(session, steps);
    // A reference into the session, so the clock is advanced on the very unit that received the
    // steps.
    UpsUnit &unit = session.unit();
    QCOMPARE(bitsOf(unit), bitsDuring);
    unit.advance(length - 1ms);
    QCOMPARE(bitsOf(unit), bitsDuring);
    unit.advance(1ms);
    // The mains bit was the test's: it goes with it.
    QCOMPARE(bitsOf(unit), QByteArray("00000000"));
}

void TestUpsUnit::testCancelledOrRefused()
{
    UpsUnit unit;
    // TL has no fixed length, so the idle bits after five seconds come from CT and not from a
    // timer.
    unit.command("TL");
    unit.advance(5s);
    unit.command("CT");
    QCOMPARE(bitsOf(unit), QByteArray("00000000"));

    unit.setMainsFailed(true);
    // Refused during a mains failure: the mains bit is set but the test bit does not appear.
    unit.command("T");
    QCOMPARE(bitsOf(unit), QByteArray("10000000"));

    unit.setMainsFailed(false);
    // With mains back the same command is accepted, so the failure that follows has a running test
    // to end.
    unit.command("T");
    unit.setMainsFailed(true); // a real failure ends the test
    QCOMPARE(bitsOf(unit), QByteArray("10000000"));
}

void TestUpsUnit::testUntilLowDrainsToLowThenRecovers()
{
    UpsUnit unit;
    unit.command("TL");
    unit.advance(5min);
    QCOMPARE(bitsOf(unit), QByteArray("00000100"));

    unit.advance(5min);
    // Somewhere between five and ten minutes the cell reached the low level. The test ended by
    // itself and the low-battery bit took its place.
    QCOMPARE(bitsOf(unit), QByteArray("01000000"));
    // Charging has begun again, so the voltage lies between the two levels. The bit is set at the
    // lower one and cleared at the higher one, which stops it flickering around a single
    // threshold.
    QVERIFY(unit.cellVoltage() >= UpsUnit::LowCellVolts);
    QVERIFY(unit.cellVoltage() < UpsUnit::LowClearCellVolts);

    unit.advance(10min);
    QCOMPARE(bitsOf(unit), QByteArray("00000000"));
    // A whole day of charging must stop at the full voltage and not climb past it.
    unit.advance(24h);
    QCOMPARE(unit.cellVoltage(), 2.25);
}

void TestUpsUnit::longStepMatchesManyShortOnes()
{
    UpsUnit stepped;
    UpsUnit leapt;
    // Both units get the same load and the same test, so the size of the steps is the only
    // difference between them.
    for (UpsUnit *unit : {&stepped, &leapt}) {
        unit->setField(UpsUnit::Field::Load, 80);
        unit->command("TL");
    }
    for (int second = 0; second < 900; ++second)
        stepped.advance(1s);
    // A single leap has to deal with changes that fall inside it, such as a test ending and
    // charging starting, at the moment they occur and not at the end of the step.
    leapt.advance(900s);
    QCOMPARE(leapt.command("Q1"), stepped.command("Q1"));
    // Adding up 900 small steps rounds differently from one large step, so a tiny difference is
    // allowed. The limit is still far finer than the two decimals compared above.
    QVERIFY(qAbs(leapt.cellVoltage() - stepped.cellVoltage()) < 1e-6);
}

void TestUpsUnit::switchOff_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<std::chrono::milliseconds>("offAfter");
    QTest::addColumn<std::chrono::milliseconds>("onAfter"); // 0: stays off

    // A point and a digit mean tenths of a minute: .5 is 30 s and .1 is 6 s.
    QTest::newRow("S.5") << QByteArray("S.5") << std::chrono::milliseconds(30s)
                         << std::chrono::milliseconds(0);
    QTest::newRow("S.1") << QByteArray("S.1") << std::chrono::milliseconds(6s)
                         << std::chrono::milliseconds(0);
    QTest::newRow("S04") << QByteArray("S04") << std::chrono::milliseconds(4min)
                         << std::chrono::milliseconds(0);
    QTest::newRow("S01R0001") << QByteArray("S01R0001") << std::chrono::milliseconds(1min)
                              << std::chrono::milliseconds(1min);
    // The four digits after R are minutes, so 0120 is two hours.
    QTest::newRow("S.5R0120") << QByteArray("S.5R0120") << std::chrono::milliseconds(30s)
                              << std::chrono::milliseconds(2h);
    // A restore time of zero acts as if no R part had been given.
    QTest::newRow("S01R0000 stays off") << QByteArray("S01R0000") << std::chrono::milliseconds(1min)
                                        << std::chrono::milliseconds(0);
}

// The output comes back only with mains, its minutes counted from mains' return.
void TestUpsUnit::switchOffReturnWaitsForMains()
{
    UpsUnit unit;
    unit.setMainsFailed(true);
    unit.command("S.5R0002");
    unit.advance(30s);
    QVERIFY(!unit.outputOn());
    // An hour without mains counts for nothing towards the two minutes.
    unit.advance(1h);
    QVERIFY(!unit.outputOn());
    unit.setMainsFailed(false);
    // 90 of the 120 seconds have passed when mains fails again. If they still counted, the output
    // would return 30 s after the flicker, well before the check at two minutes less one
    // millisecond.
    unit.advance(90s);
    // A flicker: two minutes from the end of it.
    unit.setMainsFailed(true);
    unit.advance(1s);
    unit.setMainsFailed(false);
    unit.advance(2min - 1ms);
    QVERIFY(!unit.outputOn());
    unit.advance(1ms);
    QVERIFY(unit.outputOn());
}

void TestUpsUnit::switchOff()
{
    QFETCH(QByteArray, command);
    QFETCH(std::chrono::milliseconds, offAfter);
    QFETCH(std::chrono::milliseconds, onAfter);
    UpsUnit unit;
    unit.command(command);
    // Until the last millisecond the output is unchanged and only the pending bit shows that a
    // switch-off is coming.
    unit.advance(offAfter - 1ms);
    QCOMPARE(unit.command("Q1"), QByteArray("(220.0 000.0 219.5 045 50.0 2.25 25.0 00000010\r"));

    unit.advance(1ms);
    // Once off, vout and load read zero. The pending bit stays set, and mains and battery values
    // are untouched.
    const QByteArray off("(220.0 000.0 000.0 000 50.0 2.25 25.0 00000010\r");
    QCOMPARE(unit.command("Q1"), off);
    // Zero stands for no return, so a day later the output must still be off.
    if (onAfter == 0ms) {
        unit.advance(24h);
        QCOMPARE(unit.command("Q1"), off);
        return;
    }
    // The restore time runs from the moment the output went off, not from the command.
    unit.advance(onAfter - 1ms);
    QCOMPARE(unit.command("Q1"), off);
    unit.advance(1ms);
    QCOMPARE(unit.command("Q1"), QByteArray(IdleReply));
}

void TestUpsUnit::cancelSwitchOff_data()
{
    QTest::addColumn<std::chrono::milliseconds>("before");
    // S.5 switches off at 30 s, so 10 s is in the middle of the countdown and 30 s is the very
    // moment the output goes off.
    QTest::newRow("while pending") << std::chrono::milliseconds(10s);
    QTest::newRow("once off") << std::chrono::milliseconds(30s);
}

void TestUpsUnit::cancelSwitchOff()
{
    QFETCH(std::chrono::milliseconds, before);
    UpsUnit unit;
    unit.command("S.5");
    unit.advance(before);
    unit.command("C");
    QCOMPARE(unit.command("Q1"), QByteArray(IdleReply));
    // An hour later nothing has changed, so no timer of the cancelled switch-off is left running.
    unit.advance(1h);
    QCOMPARE(unit.command("Q1"), QByteArray(IdleReply));
}

void TestUpsUnit::mainsFailureDrainsToLow()
{
    UpsUnit unit;
    unit.setMainsFailed(true);
    unit.advance(1min);
    const double afterMinute = unit.cellVoltage();
    // After a minute the cell has dropped a little, but not far enough to set the low-battery bit.
    QVERIFY(afterMinute < 2.25 && afterMinute > 2.15);
    QCOMPARE(bitsOf(unit), QByteArray("10000000"));

    unit.advance(10min);
    QCOMPARE(bitsOf(unit), QByteArray("11000000"));
    unit.advance(24h);
    // The drain stops at the empty level, however long the failure lasts.
    QCOMPARE(unit.cellVoltage(), UpsUnit::EmptyCellVolts);

    // Back on mains the flag holds until the battery has recovered past the clear level.
    unit.setMainsFailed(false);
    unit.advance(10min);
    // Ten minutes are not enough after a full drain, unlike in the until-low test, where the cell
    // had stopped near the low level and the same ten minutes cleared the bit.
    QCOMPARE(bitsOf(unit), QByteArray("01000000"));
    unit.advance(1h);
    QCOMPARE(bitsOf(unit), QByteArray("00000000"));
}

// No application object is needed, as the unit's clock is moved by calls to advance and not by
// timers.
QTEST_APPLESS_MAIN(TestUpsUnit)
#include "test_upsunit.moc"
