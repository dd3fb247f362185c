#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class Clock;

// Messages that wait for the network: a webhook's posts, a broker's publications. Each has a
// destination (which sender takes it: "webhook", "mqtt:<topic>") and a payload of bytes, and
// goes out in the order it was queued. The queue is a file in the program folder, replaced
// atomically at each change, so what waits survives a restart and a crash; it keeps a message
// for KeepFor and holds at most MaxMessages and MaxBytes, dropping the oldest past them, and
// says so in the log. The same event (a destination's dedup key) queued again within
// DedupWindow is dropped: a flapping mains or an alert that comes back every few seconds is one
// message a minute at most.
class OutboxQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds DedupWindow{60};
    static constexpr std::chrono::hours KeepFor{24};
    static constexpr int MaxMessages = 1000;
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;

    struct Limits
    {
        int messages = MaxMessages;
        qsizetype bytes = MaxBytes;
    };

    struct Message
    {
        quint64 id = 0;
        QString destination;
        QString dedupKey; // empty: never dropped as a repeat
        QDateTime queuedAt;
        QByteArray payload;
    };

    // Reads what `path` holds from an earlier run; a file that does not read is kept aside
    // (".unreadable") and said so, and the queue starts empty.
    OutboxQueue(const QString &path, const Clock &clock, QObject *parent = nullptr)
        : OutboxQueue(path, clock, Limits{}, parent)
    {
    }
    OutboxQueue(const QString &path, const Clock &clock, Limits limits, QObject *parent = nullptr);

    QString path() const { return m_path; }
    // False when the same dedup key of the destination was queued within DedupWindow.
    bool enqueue(const QString &destination, const QString &dedupKey, const QByteArray &payload);
    // The oldest message for `destination`; messages past KeepFor are dropped first.
    std::optional<Message> next(const QString &destination);
    // It was sent (or refused for good).
    void remove(quint64 id);
    int size() const { return int(m_messages.size()); }
    int waiting(const QString &destination) const;

signals:
    // A message for `destination` was queued.
    void queued(const QString &destination);

private:
    void load();
    void save();
    void dropExpired();
    void dropOverLimits();
    qsizetype bytes() const;

    QString m_path;
    const Clock &m_clock;
    const Limits m_limits;
    QList<Message> m_messages;
    quint64 m_nextId = 1;
    // When each destination's dedup key was last queued.
    QHash<QString, QDateTime> m_lastQueued;
    bool m_saveFailing = false;
};
