#include "modemsim/core/DialPlan.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

// Serves both directions, so word() and the parser cannot disagree.
constexpr std::array<std::pair<DialPlan::Result, const char *>, 7> Words{{
    {DialPlan::Result::Ok, "ok"},
    {DialPlan::Result::Busy, "busy"},
    {DialPlan::Result::BusyOnly, "busy-only"},
    {DialPlan::Result::NoCarrier, "no-carrier"},
    {DialPlan::Result::NoDialtone, "no-dialtone"},
    {DialPlan::Result::NoAnswer, "no-answer"},
    {DialPlan::Result::Silent, "silent"},
}};

constexpr double MaxDelaySeconds = 3600;

} // namespace

QString DialPlan::word(Result result)
{
    for (const auto &[r, w] : Words)
        if (r == result)
            return QLatin1String(w);
    return {};
}

ParsedPlans parseDialPlans(const QString &text)
{
    ParsedPlans parsed;
    // Blank text means no plans and no error, whereas an empty entry between commas is an unknown
    // result.
    if (text.trimmed().isEmpty())
        return parsed;
    for (const QString &raw : text.split(u',')) {
        const QString entry = raw.trimmed();
        const qsizetype at = entry.indexOf(u'@');
        const QString word = at < 0 ? entry : entry.left(at);
        DialPlan plan;
        bool known = false;
        for (const auto &[r, w] : Words)
            if (word == QLatin1String(w)) {
                plan.result = r;
                known = true;
            }
        if (!known) {
            parsed.error = QStringLiteral("unknown result \"%1\"").arg(word);
            return parsed;
        }
        // Set before the '@' part is read, so that an explicit delay replaces it.
        if (plan.result == DialPlan::Result::NoAnswer)
            plan.delay = DialPlan::DefaultNoAnswerDelay;
        if (at >= 0) {
            bool ok = false;
            // QString::toDouble reads "." whatever the locale.
            const double seconds = entry.mid(at + 1).toDouble(&ok);
            // NaN would pass both comparisons, hence isfinite. Exactly 0 and 3600 are accepted.
            if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > MaxDelaySeconds) {
                parsed.error = QStringLiteral("bad delay in \"%1\"").arg(entry);
                return parsed;
            }
            // Rounds to whole milliseconds: "1.0006" gives 1001.
            plan.delay = std::chrono::milliseconds(std::llround(seconds * 1000));
        }
        parsed.plans.append(plan);
    }
    return parsed;
}
