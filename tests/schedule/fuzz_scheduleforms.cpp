// Stored schedule dates and times of arbitrary text: the readers never crash, what they bring
// to form is a real date or time in the compared form and stays as it is when read again, and
// every date and time the runner compares with reads back as itself.
#include "schedule/ScheduleForms.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)"));
    const QString date = ScheduleForms::storedDate(text);
    if (date == text)
        return;
    if (!form.match(date).hasMatch() ||
        !QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid() ||
        ScheduleForms::storedDate(date) != date)
        std::abort();
}

void checkTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^[0-9]{1,2}:[0-9]{2}$)"));
    const QString time = ScheduleForms::storedTime(text);
    if (time == text)
        return;
    if (!form.match(time).hasMatch() ||
        !QTime::fromString(time, QStringLiteral("H:mm")).isValid() ||
        ScheduleForms::storedTime(time) != time)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        checkDate(text);
        checkTime(text);
    }

    // The first eight bytes as a day and a moment of it.
    if (size >= 8) {
        uint32_t day = 0;
        uint32_t ms = 0;
        std::memcpy(&day, data, 4);
        std::memcpy(&ms, data + 4, 4);
        const QDate date = QDate(1, 1, 1).addDays(day % 3652059); // up to 9999-12-31
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % 86'400'000));
        const QString today = ScheduleForms::today(date);
        const QString now = ScheduleForms::now(time);
        if (ScheduleForms::storedDate(today) != today || ScheduleForms::storedTime(now) != now)
            std::abort();
        const int weekday = ScheduleForms::weekdayNumber(date);
        if (weekday < 1 || weekday > 7)
            std::abort();
    }
    return 0;
}
