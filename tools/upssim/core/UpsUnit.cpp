/*
 * Models the unit as state that commands and setters change and that advance() moves through time.
 * command() answers a request from the current state, or starts a test or a switch-off countdown.
 * Expired timers and finished tests take effect in settle(), which runs after such a start, at the
 * beginning of advance() and after each slice of simulated time. A test runs only with mains
 * present and the output on; startTest(), setMainsFailed() and settle() keep that rule together.
 */
#include "core/UpsUnit.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Drained volts are sums of many small steps; compare them with a little slack.
constexpr double Slack = 1e-9;

// printf's "%0W.Df" without its locale: zeros go between the sign and the digits.
QByteArray fixedField(double value, int width, int decimals)
{
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    QByteArray text(buffer, static_cast<qsizetype>(result.ptr - buffer));
    const qsizetype digitsAt = text.startsWith('-') ? 1 : 0;
    // width is a minimum, not a limit: 5.0 at width 4 becomes "05.0", but a longer number is kept
    // whole. The ranges in setField() are what keep the status reply aligned.
    while (text.size() < width)
        text.insert(digitsAt, '0');
    return text;
}

// Fills with blanks or cuts, so the result is exactly width bytes.
QByteArray padded(const char *text, qsizetype width)
{
    return QByteArray(text).leftJustified(width, ' ', true);
}

} // namespace

QByteArray UpsUnit::command(const QByteArray &text)
{
    static const QRegularExpression timedTest(QStringLiteral("^T(\\d\\d)$"));
    static const QRegularExpression switchOff(
        QStringLiteral("^S(?:\\.(\\d)|(\\d\\d))(?:R(\\d\\d\\d\\d))?$"));

    if (text == "Q1")
        return statusReply();
    if (text == "MD")
        return informationReply();
    if (text == "F")
        return ratingReply();
    if (text == "I")
        return identityReply();
    if (text == "T") {
        startTest(Test::Timed, 10s);
        return {};
    }
    if (text == "TL") {
        startTest(Test::UntilLow, 0ms);
        return {};
    }
    if (text == "CT") {
        m_test = Test::None;
        return {};
    }
    if (text == "Q") {
        m_beeper = !m_beeper;
        return {};
    }
    if (text == "C") {
        // Cancels a countdown to off as well as a wait for the return, and switches the output on
        // at once, even with mains failed.
        m_offPending = false;
        m_restorePending = false;
        m_outputOn = true;
        return {};
    }
    if (text.isEmpty())
        return {};

    const QString asText = QString::fromLatin1(text);
    if (const auto match = timedTest.match(asText); match.hasMatch()) {
        // T05 runs for five minutes. T00 starts nothing, fails the switch-off pattern too and ends
        // up echoed.
        const int testMinutes = match.captured(1).toInt();
        if (testMinutes > 0) {
            startTest(Test::Timed, minutes(testMinutes));
            return {};
        }
    }
    if (const auto match = switchOff.match(asText); match.hasMatch()) {
        // The dotted form counts tenths of a minute: S.5 waits 6 * 5 = 30 s, S05 waits 5 min. S00
        // has no delay, so the output is off before this call returns.
        const milliseconds delay = match.hasCaptured(1)
                                       ? milliseconds(seconds(6 * match.captured(1).toInt()))
                                       : milliseconds(minutes(match.captured(2).toInt()));
        // R0000 is outside the command's range: units of this family stay off, as for "S.5".
        const int restoreMinutes = match.hasCaptured(3) ? match.captured(3).toInt() : 0;
        requestSwitchOff(delay, minutes(restoreMinutes), restoreMinutes > 0);
        return {};
    }
    // Units of this family echo what they do not understand.
    return text + '\r';
}

void UpsUnit::startTest(Test kind, milliseconds length)
{
    // A unit already on battery (or with its output off) has nothing to test.
    if (m_mainsFailed || !m_outputOn)
        return;
    m_test = kind;
    m_testLeft = length;
    // A test to low on a cell that is already low ends here, before any reply can report it.
    settle();
}

void UpsUnit::requestSwitchOff(milliseconds delay, milliseconds restoreAfter, bool restore)
{
    // With the output already off the request is ignored, so a waiting return keeps its time.
    // During a countdown a new request replaces both the delay and the return.
    if (!m_outputOn)
        return;
    m_offPending = true;
    m_offLeft = delay;
    m_restoreAfterOff = restore;
    m_restoreAfter = restoreAfter;
    m_restorePending = false;
    settle();
}

void UpsUnit::setMainsFailed(bool failed)
{
    // The return waits for mains, and counts its minutes again from when mains is back.
    if (failed && m_restorePending)
        m_restoreLeft = m_restoreAfter;
    m_mainsFailed = failed;
    if (failed)
        m_test = Test::None;
}

void UpsUnit::setField(Field field, double value)
{
    switch (field) {
    case Field::Vin:
        m_vin = std::clamp(value, 0.0, 999.9);
        break;
    case Field::Vout:
        m_vout = std::clamp(value, 0.0, 999.9);
        break;
    case Field::Load:
        m_load = static_cast<int>(std::clamp(std::nearbyint(value), 0.0, 999.0));
        break;
    case Field::Freq:
        m_freq = std::clamp(value, 0.0, 99.9);
        break;
    case Field::Cell:
        // The set voltage is also the level at which recharging stops. Moving by 0.0 changes no
        // voltage but updates the low latch, so setting 1.85 latches it at once.
        m_nominalCell = std::clamp(value, 0.0, 9.99);
        m_cell = m_nominalCell;
        moveCell(0.0);
        break;
    case Field::Temp:
        m_temp = std::clamp(value, -9.9, 99.9);
        break;
    }
}

// Moves the simulated clock on, stopping at every timer that runs out inside the step so
// that a long step gives the same state as many short ones.
void UpsUnit::advance(milliseconds step)
{
    // Setters may have changed the state since the last step. After this no running timer stands
    // at zero, so each slice is at least 1 ms and the loop ends.
    settle();
    while (step > 0ms) {
        milliseconds span = step;
        if (m_test == Test::Timed)
            span = std::min(span, m_testLeft);
        if (m_offPending)
            span = std::min(span, m_offLeft);
        if (restoreCounting())
            span = std::min(span, m_restoreLeft);
        if (m_test == Test::UntilLow) {
            // At 2.25 V and 45 % load the drain is 0.0000009 V per ms, so the 0.35 V down to the
            // limit take 388889 ms, rounded up so that the test ends with this slice. The minimum
            // of 1 keeps the loop moving.
            const auto untilLow =
                static_cast<milliseconds::rep>(std::ceil((m_cell - LowCellVolts) / drainPerMs()));
            span = std::min(span, milliseconds(std::max<milliseconds::rep>(untilLow, 1)));
        }

        const auto spanMs = static_cast<double>(span.count());
        // With mains failed and the output off, the cell neither drains nor charges.
        if (onBattery())
            moveCell(-drainPerMs() * spanMs);
        else if (!m_mainsFailed && m_cell < m_nominalCell)
            moveCell(std::min(RechargePerSecond / 1000.0 * spanMs, m_nominalCell - m_cell));

        if (m_test == Test::Timed)
            m_testLeft -= span;
        if (m_offPending)
            m_offLeft -= span;
        if (restoreCounting())
            m_restoreLeft -= span;
        m_elapsed += span;
        step -= span;
        settle();
    }
}

void UpsUnit::settle()
{
    if (m_test == Test::UntilLow && m_cell <= LowCellVolts + Slack)
        m_test = Test::None;
    if (m_test == Test::Timed && m_testLeft <= 0ms)
        m_test = Test::None;
    // Handled before the return, because this is where its wait begins. The wait is loaded even
    // while mains is failed; restoreCounting() then holds it.
    if (m_offPending && m_offLeft <= 0ms) {
        m_offPending = false;
        m_outputOn = false;
        m_test = Test::None;
        if (m_restoreAfterOff) {
            m_restorePending = true;
            m_restoreLeft = m_restoreAfter;
        }
    }
    if (m_restorePending && m_restoreLeft <= 0ms) {
        m_restorePending = false;
        m_outputOn = true;
    }
}

bool UpsUnit::restoreCounting() const
{
    return m_restorePending && !m_mainsFailed;
}

bool UpsUnit::onBattery() const
{
    return m_outputOn && (m_mainsFailed || m_test != Test::None);
}

double UpsUnit::drainPerMs() const
{
    return DrainPerSecondAtHalfLoad * std::max(m_load, 10) / 50.0 / 1000.0;
}

void UpsUnit::moveCell(double volts)
{
    double cell = m_cell + volts;
    // Draining stops at 1.60 V, but a cell set below that, say to 1.50, stays there instead of
    // jumping up.
    if (volts < 0.0)
        cell = std::max(cell, std::min(m_cell, EmptyCellVolts));
    m_cell = cell;
    // Between the two limits the latch keeps its state: a cell recovering through 1.92 V is still
    // low, one draining through it is not yet.
    if (m_cell <= LowCellVolts + Slack)
        m_lowLatched = true;
    else if (m_cell >= LowClearCellVolts - Slack)
        m_lowLatched = false;
}

std::uint8_t UpsUnit::statusBits() const
{
    std::uint8_t bits = 0;
    // During such a test only this bit shows a transfer; statusReply() still gives the input
    // voltage and frequency.
    if (m_mainsFailed || (m_testShowsMains && m_test != Test::None))
        bits |= MainsFailed;
    if (m_lowForced || m_lowLatched)
        bits |= BatteryLow;
    if (m_bypass)
        bits |= BypassActive;
    if (m_fault)
        bits |= UpsFailed;
    if (m_test != Test::None)
        bits |= TestRunning;
    // Set from the accepted request on, through the countdown and for as long as the output stays
    // off.
    if (m_offPending || !m_outputOn)
        bits |= SwitchOff;
    if (m_beeper)
        bits |= BeeperOn;
    return bits;
}

QByteArray UpsUnit::statusReply() const
{
    QByteArray bits;
    for (int bit = 7; bit >= 0; --bit)
        bits += (statusBits() >> bit) & 1 ? '1' : '0';

    // The initial values give "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000" and a carriage
    // return, 47 bytes.
    QByteArray reply = "(";
    reply += fixedField(m_mainsFailed ? 0.0 : m_vin, 5, 1) + ' ';
    reply += "000.0 ";
    // An output that is off reports zero volts and load, while the set values are kept for its
    // return.
    reply += fixedField(m_outputOn ? m_vout : 0.0, 5, 1) + ' ';
    reply += QByteArray::number(m_outputOn ? m_load : 0).rightJustified(3, '0') + ' ';
    reply += fixedField(m_mainsFailed ? 0.0 : m_freq, 4, 1) + ' ';
    reply += fixedField(m_cell, 4, 2) + ' ';
    reply += fixedField(m_temp, 4, 1) + ' ';
    reply += bits + '\r';
    return reply;
}

QByteArray UpsUnit::informationReply()
{
    return QByteArrayLiteral("KS-1000 ,1000,V3.0,220,50,4,12,0,0\r");
}

QByteArray UpsUnit::ratingReply()
{
    return QByteArrayLiteral("#220.0 003 12.00 50.0\r");
}

QByteArray UpsUnit::identityReply()
{
    // Company, model and version in fixed widths, a blank between them: 39 bytes.
    return '#' + padded("KSIM WORKS", 15) + ' ' + padded("KS-1000", 10) + ' ' + padded("V3.0", 10) +
           '\r';
}
