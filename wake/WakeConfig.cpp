/*
 * Reads the [Wake] section into a WakeConfig that starts out with its defaults. A value replaces
 * its default only after passing its check; a bad one adds a sentence to problems and reading goes
 * on, so one slip does not cost the other settings.
 */
#include "wake/WakeConfig.h"

#include "platform/PlatformFile.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Digits only, within [low, high]: "+5" and "5s" are typing slips.
std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    // Digits alone can still overflow: "99999999999" passes the test above, and toInt reports the
    // failure through ok.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

WakeConfig WakeConfig::from(const PlatformSection &section)
{
    WakeConfig config;
    const auto problem = [&](const QString &key, const QString &value, const QString &what) {
        config.problems
            << QStringLiteral("[Wake] %1=%2 in %3 is not %4").arg(key, value, section.file(), what);
    };
    // Each number: its key, the range, and where it goes.
    const auto number = [&](const QString &key, int low, int high, const QString &what,
                            auto &&take) {
        // A missing or empty key keeps the default silently. `take` sees only numbers within the
        // range, so the narrowing casts below lose nothing.
        const QString value = section.value(key);
        if (value.isEmpty())
            return;
        if (const auto n = wholeNumber(value, low, high))
            take(*n);
        else
            problem(key, value, what);
    };

    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &key : section.keys()) {
        if (!key.startsWith(QLatin1String("mac"), Qt::CaseInsensitive))
            continue;
        for (const QString &word : section.value(key).split(separators, Qt::SkipEmptyParts)) {
            const auto mac = MacAddress::parse(word);
            // A bad word is reported alone and the rest of its list still counts. Duplicates are
            // compared as bytes, so 00-1A-... and 00:1a:... are one machine.
            if (!mac)
                problem(key, word, QStringLiteral("a MAC address (00:1a:2b:3c:4d:5e): not woken"));
            else if (!config.macs.contains(*mac))
                config.macs << *mac;
        }
    }
    number(QStringLiteral("Learned"), 0, 1, QStringLiteral("0 or 1: nothing learned"),
           [&](int n) { config.learned = n == 1; });
    // The values said to stand here and below repeat the member defaults in WakeConfig.h; change
    // both together.
    number(QStringLiteral("StableSec"), 0, 3600,
           QStringLiteral("a whole number of seconds from 0 to 3600: 30 stands"),
           [&](int n) { config.stable = std::chrono::seconds(n); });
    number(QStringLiteral("MinCharge"), 0, 100,
           QStringLiteral("a whole percentage from 0 to 100: 25 stands"),
           [&](int n) { config.minCharge = n; });
    number(QStringLiteral("Port"), 1, 65535, QStringLiteral("a UDP port from 1 to 65535: 9 stands"),
           [&](int n) { config.port = uint16_t(n); });
    number(QStringLiteral("UpsReturnMin"), 0, MaxReturnMinutes,
           QStringLiteral("a whole number of minutes from 0 to 9999: the UPS stays off"),
           [&](int n) { config.upsReturnMinutes = int16_t(n); });

    const QString broadcast = section.value(QStringLiteral("Broadcast"));
    if (!broadcast.isEmpty()) {
        // Text that is no address gives a null QHostAddress, whose protocol is not IPv4, so it is
        // reported just as an IPv6 address is.
        const QHostAddress address(broadcast);
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            config.broadcast = address;
        else
            problem(QStringLiteral("Broadcast"), broadcast,
                    QStringLiteral("an IPv4 address: 255.255.255.255 stands"));
    }
    return config;
}
