#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

class PtyLine;

// Puts replies on the line in order: in pieces with gaps between them, and, when paced,
// one byte at a time at the speed of a 2400 baud 8N1 line.
class LineWriter : public QObject
{
    Q_OBJECT
public:
    // Ten bits a byte at 2400 bit/s.
    static constexpr std::chrono::nanoseconds ByteTime{1'000'000'000 / 240};

    // started is called with the whole reply when its first byte goes out.
    LineWriter(PtyLine &line, std::function<void(const QByteArray &)> started,
               QObject *parent = nullptr);

    void send(const QByteArray &whole, const QList<QByteArray> &pieces,
              std::chrono::milliseconds gap);
    void setPaced(bool paced);

private:
    struct Item
    {
        QByteArray bytes;
        std::chrono::nanoseconds gapBefore{0};
        QByteArray whole; // set on the first piece of a reply
    };

    void pump();

    PtyLine &m_line;
    std::function<void(const QByteArray &)> m_started;
    std::deque<Item> m_queue;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_paced = false;
    bool m_frontArmed = false;
    std::chrono::nanoseconds m_frontDue{0};
    std::chrono::nanoseconds m_lineFree{0};
};
