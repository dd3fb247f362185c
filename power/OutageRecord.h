#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class Countdown;
class PowerState;
class SleepClock;
struct PowerFlags;

// The count of an outage, kept in a file of the program folder so that a run started again on
// the same outage (the watchdog's restart, systemctl restart, an upgrade) goes on with the
// battery time already spent instead of the full time. The run's first decoded status reply
// decides: mains failed goes on from the record, less the time since it was written; mains
// normal clears it, as mains back does later in the run.
//
// It is written when the count's course changes: when an outage's count begins, when the time
// left jumps (a low battery, new settings) and when the run ends in order. In between the count
// runs at a second a second, so the record's time since boot (CLOCK_BOOTTIME, which a sleep does
// not stop and a clock change does not move) gives the count at any later moment: writing it
// every second would cost a flash disk a write a second for nothing. A drift of the ticks from
// that clock beyond Slack is written too.
//
// A record of an earlier boot, or of a run that ended in order longer ago than the battery
// lasts, is of another outage: the count then starts from the full time. A run killed without
// its end (SIGKILL, the watchdog's abort) leaves no end time, and is taken to have been down
// since its last write: a restart soon after goes on.
class OutageRecord : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Slack{2000};

    // `bootId` tells this boot from the others (the kernel's boot_id).
    OutageRecord(QString path, Countdown &countdown, const PowerState &power,
                 const SleepClock &clock, QByteArray bootId, QObject *parent = nullptr);

    // The run ends in order (not a crash): a record held says when, so that a start long after,
    // on another outage, counts from the full time.
    void runEnded();

    // What the file holds; parsed from its bytes, or nothing when they are not a record.
    struct Saved
    {
        QByteArray boot;
        QDateTime started; // the outage's start by the wall clock, for the log
        int32_t counted = 0;
        int32_t left = 0;
        std::chrono::milliseconds at{0}; // when `counted` and `left` held, since boot
        std::optional<std::chrono::milliseconds> stopped;

        QByteArray bytes() const;
        static std::optional<Saved> parse(const QByteArray &bytes);
    };

private:
    void powerUpdated(const PowerFlags &flags);
    void timeLeftShown(int seconds);
    void resumeFrom(const Saved &saved);
    void write(int32_t left, std::optional<std::chrono::milliseconds> stopped = std::nullopt);
    void clear();

    QString m_path;
    Countdown &m_countdown;
    const SleepClock &m_clock;
    QByteArray m_bootId;
    // What a file found at the start said, until the first reply decides; a file there that is
    // no record is only cleared.
    bool m_fileFound = false;
    std::optional<Saved> m_found;
    bool m_decided = false;
    // This run's record is on disk, for the outage that began at m_started.
    bool m_held = false;
    QDateTime m_started;
    std::chrono::milliseconds m_writtenDeadline{0}; // since boot
    bool m_writeFailed = false;
};
