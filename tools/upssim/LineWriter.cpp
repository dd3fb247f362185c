/*
 * Sends queued pieces to a PtyLine at the right moments, using one single-shot timer. send() and
 * setPaced() both end in pump(), which writes whatever is due and sets the timer for the next
 * piece or byte.
 */
#include "LineWriter.h"

#include "simline/PtyLine.h"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

LineWriter::LineWriter(PtyLine &line, std::function<void(const QByteArray &)> started,
                       QObject *parent)
    : QObject(parent), m_line(line), m_started(std::move(started))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LineWriter::pump);
    m_clock.start();
}

void LineWriter::send(const QByteArray &whole, const QList<QByteArray> &pieces,
                      std::chrono::milliseconds gap)
{
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty())
            continue;
        m_queue.push_back(
            {pieces[i], i == 0 ? 0ns : nanoseconds(gap), i == 0 ? whole : QByteArray()});
    }
    pump();
}

void LineWriter::setPaced(bool paced)
{
    m_paced = paced;
    // A byte waiting only for the line's speed goes out at once when pacing is turned off; gaps
    // still hold.
    pump();
}

void LineWriter::pump()
{
    while (!m_queue.empty()) {
        Item &item = m_queue.front();
        const nanoseconds now(m_clock.nsecsElapsed());
        // The gap counts from when the piece reaches the front, and is fixed once so that later
        // calls do not push it back.
        if (!m_frontArmed) {
            m_frontDue = now + item.gapBefore;
            m_frontArmed = true;
        }
        const nanoseconds due = m_paced ? std::max(m_frontDue, m_lineFree) : m_frontDue;
        if (due > now) {
            // Rounded up, since rounding down would wake too early and start again with waits of 0
            // ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            m_timer.start(wait);
            return;
        }
        if (!item.whole.isEmpty())
            m_started(std::exchange(item.whole, QByteArray()));
        // A byte due at 10 ms but sent at 10.9 ms frees the line at about 14.17 ms, not 15.07.
        // After a long idle time the catching up is limited to one byte.
        if (m_paced) {
            m_line.write(item.bytes.left(1));
            item.bytes.remove(0, 1);
            // Timers wake late by up to a millisecond; counting from when the byte was due,
            // not from now, keeps the average at the line's speed.
            m_lineFree = std::max(now - ByteTime, m_lineFree) + ByteTime;
        } else {
            m_line.write(item.bytes);
            item.bytes.clear();
        }
        if (item.bytes.isEmpty()) {
            m_queue.pop_front();
            m_frontArmed = false;
        }
    }
}
