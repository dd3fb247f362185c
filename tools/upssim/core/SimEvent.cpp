/*
 * Turns the simulator's event language into SimEvent values, either one line at a time or as a
 * whole timed script. Both ways strip the comment and surrounding blanks, split the rest into
 * words and let the first word choose the event. A script line has a time in front, which is taken
 * off before the remainder goes through the same parser as a single line. Nothing is thrown: a bad
 * line comes back as a reason in words, and in a script it discards the whole timeline. The
 * parsers keep no state between calls apart from their compiled patterns.
 */
#include "core/SimEvent.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

using std::chrono::milliseconds;

namespace {

// An event that is its name alone. A new one needs only a row in the table below, as parseWords
// searches that before the events with arguments.
struct Plain
{
    const char *name;
    SimEvent::Kind kind;
};

constexpr std::array plainEvents{
    Plain{"mains-fail", SimEvent::Kind::MainsFail},
    Plain{"mains-normal", SimEvent::Kind::MainsNormal},
    Plain{"battery-low", SimEvent::Kind::BatteryLow},
    Plain{"battery-normal", SimEvent::Kind::BatteryNormal},
    Plain{"fault", SimEvent::Kind::Fault},
    Plain{"fault-clear", SimEvent::Kind::FaultClear},
    Plain{"bypass", SimEvent::Kind::Bypass},
    Plain{"bypass-clear", SimEvent::Kind::BypassClear},
    Plain{"silent", SimEvent::Kind::Silent},
    Plain{"answer", SimEvent::Kind::Answer},
    Plain{"every-other", SimEvent::Kind::EveryOther},
    Plain{"whole", SimEvent::Kind::Whole},
    Plain{"quit", SimEvent::Kind::Quit},
};

// A field that "set" can change. The decimals decide how its value is parsed, rounded and printed
// in errors; both bounds are themselves allowed.
struct Settable
{
    const char *name;
    UpsUnit::Field field;
    int decimals;
    double low;
    double high;
};

// The ranges are what the fixed-width status reply can carry.
constexpr std::array settableFields{
    Settable{"vin", UpsUnit::Field::Vin, 1, 0.0, 999.9},
    Settable{"vout", UpsUnit::Field::Vout, 1, 0.0, 999.9},
    Settable{"load", UpsUnit::Field::Load, 0, 0.0, 999.0},
    Settable{"freq", UpsUnit::Field::Freq, 1, 0.0, 99.9},
    Settable{"cell", UpsUnit::Field::Cell, 2, 0.0, 9.99},
    Settable{"temp", UpsUnit::Field::Temp, 1, -9.9, 99.9},
};

// A result with a reason and no event. A blank line differs in having no reason either.
ParsedEvent failure(const QString &reason)
{
    return {std::nullopt, reason};
}

// Whole numbers only, so "3x" or "1e3" is an error rather than a surprise.
std::optional<int> wholeNumber(const QString &word, int low, int high)
{
    // Six digits at most, so toInt cannot overflow. There is no place for a sign, so "-5" is
    // refused here whatever the range.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
    if (!digits.match(word).hasMatch())
        return std::nullopt;
    const int value = word.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// QString::toDouble reads "." whatever the locale; the pattern keeps out inf, nan and exponents.
std::optional<double> decimalNumber(const QString &word, bool allowNegative)
{
    // Digits are required on both sides of a point: "0.5" passes, ".5" and "5." do not.
    static const QRegularExpression unsignedDecimal(QStringLiteral("^\\d{1,6}(\\.\\d{1,6})?$"));
    static const QRegularExpression signedDecimal(QStringLiteral("^-?\\d{1,6}(\\.\\d{1,6})?$"));
    const auto &pattern = allowNegative ? signedDecimal : unsignedDecimal;
    if (!pattern.match(word).hasMatch())
        return std::nullopt;
    return word.toDouble();
}

// Fills in the event passed by value, which already carries its text. The word count is checked
// first because the field and value are then read by index.
ParsedEvent parseSet(const QStringList &words, SimEvent event)
{
    if (words.size() != 3)
        return failure(QStringLiteral("\"set\" takes a field and a value"));
    const auto field =
        std::find_if(settableFields.begin(), settableFields.end(),
                     [&](const Settable &s) { return words[1] == QLatin1String(s.name); });
    if (field == settableFields.end())
        return failure(QStringLiteral("unknown field \"%1\" (vin, vout, load, freq, cell, temp)")
                           .arg(words[1]));
    std::optional<double> value;
    // A field without decimals refuses "45.5" outright instead of rounding it. The others may be
    // negative at this stage, and the range check below turns away "-1" for vin while letting it
    // through for temp.
    if (field->decimals == 0) {
        if (const auto whole = wholeNumber(words[2], 0, 999))
            value = *whole;
    } else {
        value = decimalNumber(words[2], true);
    }
    const double scale = std::pow(10.0, field->decimals);
    // Rounded as the reply will show it, so the range check matches what goes on the wire.
    const double shown = value ? std::nearbyint(*value * scale) / scale : 0.0;
    // With one decimal, 999.94 becomes 999.9 and is accepted, while 999.96 becomes 1000.0 and is
    // refused. The 0.0 used when parsing failed never reaches an event, since a missing value is
    // tested first.
    if (!value || shown < field->low || shown > field->high)
        return failure(QStringLiteral("bad value \"%1\" for %2 (%3 to %4)")
                           .arg(words[2], words[1])
                           .arg(field->low, 0, 'f', field->decimals)
                           .arg(field->high, 0, 'f', field->decimals));
    event.kind = SimEvent::Kind::Set;
    event.field = field->field;
    event.value = shown;
    return {event, {}};
}

// Needs at least one word; parseEvent ensures that by returning early on an empty body. Names
// match exactly, in lower case.
ParsedEvent parseWords(const QStringList &words, SimEvent event)
{
    const QString &name = words[0];
    for (const Plain &plain : plainEvents) {
        if (name != QLatin1String(plain.name))
            continue;
        if (words.size() != 1)
            return failure(QStringLiteral("\"%1\" takes no arguments").arg(name));
        event.kind = plain.kind;
        return {event, {}};
    }

    if (name == QLatin1String("split")) {
        const auto pieces = words.size() >= 2 ? wholeNumber(words[1], 1, 64) : std::nullopt;
        // A gap left out takes the default, but one that is given and bad stays empty and is an
        // error. Four or more words would also get the default here, hence the separate size check
        // below.
        const auto gapMs = words.size() == 3 ? wholeNumber(words[2], 1, 10000)
                                             : std::optional<int>(DefaultSplitGap.count());
        if (words.size() > 3 || !pieces || !gapMs)
            return failure(QStringLiteral("\"split\" takes a number of pieces (1 to 64) and an "
                                          "optional gap in ms (1 to 10000)"));
        event.kind = SimEvent::Kind::Split;
        event.count = *pieces;
        event.gap = milliseconds(*gapMs);
        return {event, {}};
    }
    if (name == QLatin1String("garbage")) {
        const auto bytes = words.size() == 2 ? wholeNumber(words[1], 1, 4096)
                                             : std::optional<int>(DefaultGarbageBytes);
        if (words.size() > 2 || !bytes)
            return failure(QStringLiteral("\"garbage\" takes an optional byte count (1 to 4096)"));
        event.kind = SimEvent::Kind::Garbage;
        event.count = *bytes;
        return {event, {}};
    }
    if (name == QLatin1String("pad")) {
        // Unlike "garbage", the count is required, and 0 is a valid one.
        const auto bytes = words.size() == 2 ? wholeNumber(words[1], 0, 4096) : std::nullopt;
        if (!bytes)
            return failure(QStringLiteral("\"pad\" takes a byte count (0 to 4096)"));
        event.kind = SimEvent::Kind::Pad;
        event.count = *bytes;
        return {event, {}};
    }
    if (name == QLatin1String("pace") || name == QLatin1String("test-mains")) {
        if (words.size() != 2 ||
            (words[1] != QLatin1String("on") && words[1] != QLatin1String("off")))
            return failure(QStringLiteral("\"%1\" takes on or off").arg(name));
        event.kind =
            name == QLatin1String("pace") ? SimEvent::Kind::Pace : SimEvent::Kind::TestMains;
        // The check above has left only "on" and "off", so anything but "on" means off.
        event.on = words[1] == QLatin1String("on");
        return {event, {}};
    }
    if (name == QLatin1String("self-test")) {
        const auto testSeconds = words.size() == 2 ? wholeNumber(words[1], 1, 5940)
                                                   : std::optional<int>(DefaultSelfTestSeconds);
        if (words.size() > 2 || !testSeconds)
            return failure(
                QStringLiteral("\"self-test\" takes an optional length in s (1 to 5940)"));
        event.kind = SimEvent::Kind::SelfTest;
        event.count = *testSeconds;
        return {event, {}};
    }
    if (name == QLatin1String("set"))
        return parseSet(words, event);
    return failure(QStringLiteral("unknown event \"%1\"").arg(name));
}

// Returns a view into the caller's text, which must outlive it. A "#" counts even inside a word:
// "quit#now" gives "quit".
QStringView withoutComment(QStringView line)
{
    const qsizetype hash = line.indexOf(u'#');
    return (hash < 0 ? line : line.left(hash)).trimmed();
}

QStringList wordsOf(QStringView line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.toString().split(blanks, Qt::SkipEmptyParts);
}

} // namespace

// A blank or comment-only line gives neither an event nor an error, so callers must look at both.
// The event's text is kept without the comment.
ParsedEvent parseEvent(QStringView line)
{
    const QStringView body = withoutComment(line);
    if (body.isEmpty())
        return {};
    SimEvent event;
    event.text = body.toString();
    return parseWords(wordsOf(body), event);
}

// Either every line is good or no event is returned; reading stops at the first bad line.
ParsedScript parseScript(const QByteArray &content, const QString &name)
{
    ParsedScript script;
    // A carriage return left by CR LF line ends is trimmed off with the other blanks.
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]);
        const QStringView body = withoutComment(line);
        if (body.isEmpty())
            continue;
        // Drops the events gathered so far, so a caller never gets part of a script. Lines are
        // numbered from 1 in the message.
        auto fail = [&](const QString &reason) {
            script.events.clear();
            script.error = QStringLiteral("%1:%2: %3").arg(name).arg(index + 1).arg(reason);
            return script;
        };

        // The body is trimmed, so a blank found here has an event word after it, and parseEvent
        // below either returns an event or gives a reason.
        const qsizetype space = body.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString timeWord = (space < 0 ? body : body.left(space)).toString();
        const std::optional<double> atSeconds = decimalNumber(timeWord, false);
        if (!atSeconds)
            return fail(QStringLiteral("\"%1\" is not a time in seconds").arg(timeWord));
        if (space < 0)
            return fail(QStringLiteral("no event after the time"));

        ParsedEvent parsed = parseEvent(body.mid(space));
        if (!parsed.event)
            return fail(parsed.error);
        // Rounded, not cut off: 1.005 times 1000 falls just under 1005 in floating point and would
        // otherwise become 1004 ms.
        const auto at =
            milliseconds(static_cast<milliseconds::rep>(std::nearbyint(*atSeconds * 1000.0)));
        script.events.append({at, *parsed.event});
    }
    // Lines may stand in any order in the script. The sort is stable so that events with the same
    // time keep the order they were written in.
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const TimedEvent &a, const TimedEvent &b) { return a.at < b.at; });
    return script;
}
