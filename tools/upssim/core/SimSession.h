#pragma once

#include "core/SimEvent.h"
#include "core/UpsUnit.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>

// The unit as the line sees it: frames the received bytes into commands, applies the
// timeline events and decides which replies go out and in how many pieces.
class SimSession
{
public:
    struct Exchange
    {
        QByteArray received;  // the command's bytes exactly as they came, terminator included
        QByteArray reply;     // empty when nothing is sent back
        bool dropped = false; // received grew past MaxCommandBytes without a carriage return
    };

    struct Outcome
    {
        bool quit = false;
        QByteArray burst; // bytes to send at once (garbage)
    };

    // A command longer than this without its carriage return is noise; it is dropped so
    // the buffer cannot grow without bound.
    static constexpr qsizetype MaxCommandBytes = 256;

    // randomByte feeds the garbage event; tests pass a fixed sequence.
    explicit SimSession(std::function<quint8()> randomByte);

    QList<Exchange> receive(const QByteArray &bytes);
    Outcome apply(const SimEvent &event);
    void advance(std::chrono::milliseconds step) { m_unit.advance(step); }

    UpsUnit &unit() { return m_unit; }
    int splitPieces() const { return m_splitPieces; }
    std::chrono::milliseconds splitGap() const { return m_splitGap; }
    bool paced() const { return m_paced; }

    // Cuts reply into pieces nearly equal in size (never more pieces than bytes).
    static QList<QByteArray> splitReply(const QByteArray &reply, int pieces);

private:
    QByteArray answer(const QByteArray &command);

    UpsUnit m_unit;
    std::function<quint8()> m_randomByte;
    QByteArray m_pending;
    bool m_silent = false;
    bool m_everyOther = false;
    int m_padBytes = 0;
    bool m_skipNextStatus = false;
    int m_splitPieces = 1;
    std::chrono::milliseconds m_splitGap = DefaultSplitGap;
    bool m_paced = false;
};
