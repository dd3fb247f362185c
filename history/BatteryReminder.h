#pragma once

#include "history/BatteryConfig.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class Clock;

// The battery's replacement reminder: once its due date (install date and life) has come, at
// the first check and every 12 hours after, for as long as it stays due. A new install date
// that is not due ends it. Its timer looks at the clock a few times an hour, so a clock set
// forward or a machine that slept still reminds on time.
class BatteryReminder : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::hours Every{12};
    static constexpr std::chrono::minutes CheckEvery{10};

    BatteryReminder(const BatteryConfig &config, const Clock &clock, QObject *parent = nullptr);

    void setConfig(const BatteryConfig &config);
    const BatteryConfig &config() const { return m_config; }
    // Starts the checks; the first is at once.
    void start();
    void tick();

    bool due() const;
    bool timerActive() const { return m_timer.isActive(); }

signals:
    // Time to tell the user again; `text` in the user's language of the moment.
    void remind(const QString &text);

private:
    BatteryConfig m_config;
    const Clock &m_clock;
    QTimer m_timer;
    QDateTime m_last;
};

// "The UPS battery was installed on 2021-03-01 (5 years 10 months ago) and was due for
// replacement on 2025-03-01", in the language of LanguageOffset.
QString batteryDueText(const BatteryConfig &config, const QDate &today);
// "5 years 1 month", "5年1个月".
QString batteryAgeText(int months, bool english);
