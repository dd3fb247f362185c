/*
 * Frames received bytes into commands, passes them to the simulated unit and shapes what goes
 * back. Bytes wait in m_pending across calls until a carriage return completes a command; answer()
 * then runs it and may withhold or pad the reply. apply() changes the unit or the flags that
 * answer() reads, so an event affects commands completed after it. The split and pace settings are
 * only stored here, for the caller to act on.
 */
#include "core/SimSession.h"

#include <algorithm>
#include <utility>

SimSession::SimSession(std::function<quint8()> randomByte) : m_randomByte(std::move(randomByte)) {}

QList<SimSession::Exchange> SimSession::receive(const QByteArray &bytes)
{
    QList<Exchange> exchanges;
    for (const char byte : bytes) {
        m_pending += byte;
        if (byte == '\r') {
            QByteArray command = m_pending;
            command.chop(1);
            // Terminals and some monitors add a line feed; it is no part of any command.
            command.replace('\n', QByteArray());
            // The exchange keeps the raw bytes while the unit gets the bare command. In
            // "Q1\r\nQ1\r" the line feed opens the second frame, "\nQ1\r", and both frames run as
            // Q1.
            exchanges.append({m_pending, answer(command), false});
            m_pending.clear();
        } else if (m_pending.size() > MaxCommandBytes) {
            // The carriage return is tested first, so 256 bytes and then a carriage return still
            // form a command, while any other 257th byte drops all that is pending.
            exchanges.append({m_pending, {}, true});
            m_pending.clear();
        }
    }
    return exchanges;
}

QByteArray SimSession::answer(const QByteArray &command)
{
    // The unit still obeys while it does not answer, like one whose transmit line is cut.
    const QByteArray reply = m_unit.command(command);
    if (m_silent)
        return {};
    if (command == "Q1" && m_everyOther) {
        // Reads the flag and flips it in one step: once EveryOther has reset it, the first Q1 is
        // answered and the second skipped. A Q1 met while silent does not use up a turn.
        const bool skip = std::exchange(m_skipNextStatus, !m_skipNextStatus);
        if (skip)
            return {};
    }
    if (reply.isEmpty() || m_padBytes == 0)
        return reply;
    // A unit babbling after each answer: the reply comes first, whole, then the noise.
    QByteArray padded = reply;
    padded.reserve(reply.size() + m_padBytes);
    for (int i = 0; i < m_padBytes; ++i)
        padded += static_cast<char>(m_randomByte());
    return padded;
}

SimSession::Outcome SimSession::apply(const SimEvent &event)
{
    using Kind = SimEvent::Kind;
    Outcome outcome;
    switch (event.kind) {
    case Kind::MainsFail:
        m_unit.setMainsFailed(true);
        break;
    case Kind::MainsNormal:
        m_unit.setMainsFailed(false);
        break;
    case Kind::BatteryLow:
        m_unit.setBatteryLowForced(true);
        break;
    case Kind::BatteryNormal:
        m_unit.setBatteryLowForced(false);
        break;
    case Kind::Fault:
        m_unit.setFault(true);
        break;
    case Kind::FaultClear:
        m_unit.setFault(false);
        break;
    case Kind::Bypass:
        m_unit.setBypass(true);
        break;
    case Kind::BypassClear:
        m_unit.setBypass(false);
        break;
    case Kind::Silent:
        m_silent = true;
        break;
    case Kind::Answer:
        m_silent = false;
        m_everyOther = false;
        break;
    case Kind::EveryOther:
        m_everyOther = true;
        m_skipNextStatus = false;
        break;
    case Kind::Split:
        m_splitPieces = event.count;
        m_splitGap = event.gap;
        break;
    case Kind::Whole:
        m_splitPieces = 1;
        break;
    case Kind::Garbage:
        for (int i = 0; i < event.count; ++i)
            outcome.burst += static_cast<char>(m_randomByte());
        break;
    case Kind::Pad:
        m_padBytes = event.count;
        break;
    case Kind::Pace:
        m_paced = event.on;
        break;
    case Kind::Set:
        m_unit.setField(event.field, event.value);
        break;
    case Kind::SelfTest:
        m_unit.startOwnTest(std::chrono::seconds(event.count));
        break;
    case Kind::TestMains:
        m_unit.setTestShowsMainsFailed(event.on);
        break;
    case Kind::Quit:
        outcome.quit = true;
        break;
    }
    return outcome;
}

QList<QByteArray> SimSession::splitReply(const QByteArray &reply, int pieces)
{
    // An empty reply still yields one empty piece, so the division below never sees a zero count.
    const qsizetype count = std::clamp<qsizetype>(pieces, 1, std::max<qsizetype>(reply.size(), 1));
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Cutting at rounded-down multiples loses no byte: 47 bytes in 3 pieces end at 15, 31 and
        // 47.
        const qsizetype to = reply.size() * (i + 1) / count;
        parts.append(reply.mid(from, to - from));
        from = to;
    }
    return parts;
}
