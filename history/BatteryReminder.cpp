/*
 * Repeats a replacement reminder while the battery is due. A timer calls tick() every 10 minutes,
 * and tick() compares the clock with m_last, the time of the last reminder, to decide whether 12
 * hours have passed. An invalid m_last means that the next due tick reminds at once. No check runs
 * by itself before start().
 */
#include "history/BatteryReminder.h"

#include "common/Module1.h"
#include "history/HistoryLog.h"
#include "platform/Clock.h"

BatteryReminder::BatteryReminder(const BatteryConfig &config, const Clock &clock, QObject *parent)
    : QObject(parent), m_config(config), m_clock(clock)
{
    m_timer.setInterval(CheckEvery);
    connect(&m_timer, &QTimer::timeout, this, &BatteryReminder::tick);
}

void BatteryReminder::setConfig(const BatteryConfig &config)
{
    if (config == m_config)
        return;
    m_config = config;
    // Forgetting the last reminder lets a changed but still due configuration remind at once
    // instead of waiting out the 12 hours.
    m_last = QDateTime();
    if (m_timer.isActive())
        tick();
}

void BatteryReminder::start()
{
    if (!m_timer.isActive())
        m_timer.start();
    tick();
}

bool BatteryReminder::due() const
{
    return m_config.due(m_clock.now().date());
}

void BatteryReminder::tick()
{
    const QDateTime now = m_clock.now();
    if (!m_config.due(now.date())) {
        m_last = QDateTime();
        return;
    }
    // A clock set back starts the 12 hours again from now.
    if (m_last.isValid() && now >= m_last &&
        m_last.secsTo(now) < std::chrono::seconds(Every).count())
        return;
    // After a reminder at 08:00 the tick at 19:50 returns above and one at 20:00 gets here. So
    // does a tick after the clock went back to 07:00, which therefore reminds too.
    m_last = now;
    qCDebug(lcHistory) << "battery: replacement reminder, due since" << *m_config.dueDate();
    emit remind(batteryDueText(m_config, now.date()));
}

QString batteryAgeText(int months, bool english)
{
    if (!english)
        return QStringLiteral("%1年%2个月").arg(months / 12).arg(months % 12);
    const int years = months / 12;
    const int rest = months % 12;
    return QStringLiteral("%1 year%2 %3 month%4")
        .arg(years)
        .arg(QLatin1String(years == 1 ? "" : "s"))
        .arg(rest)
        .arg(QLatin1String(rest == 1 ? "" : "s"));
}

QString batteryDueText(const BatteryConfig &config, const QDate &today)
{
    // The language is read on each call, so a switch shows in the next reminder.
    const bool english = module1().LanguageOffset == 0;
    const int months = config.ageMonths(today).value_or(0);
    const QString installed =
        config.installed ? config.installed->toString(Qt::ISODate) : QString();
    const QString due = config.dueDate() ? config.dueDate()->toString(Qt::ISODate) : QString();
    if (english)
        return QStringLiteral("The UPS battery was installed on %1 (%2 ago) and is due for "
                              "replacement since %3.")
            .arg(installed, batteryAgeText(months, true), due);
    return QStringLiteral("UPS电池安装于%1（已使用%2），应于%3更换。")
        .arg(installed, batteryAgeText(months, false), due);
}
