/*
 * Finds the quoted records in the log's text, keeps those whose whole message is a known event
 * text and turns their local time into epoch seconds. The marks stand in the order the log holds
 * them.
 */
#include "history/PowerEventMarks.h"

#include "common/StringTable.h"
#include "platform/AnsiCodec.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace {

// "AC fail", "Batt. Low", "System shutdown", "Shutdown by menu".
constexpr TextId kEventTextIds[] = {TextId::AcFail, TextId::BattLow, TextId::SystemShutdown,
                                    TextId::ShutdownByMenu};

const QSet<QString> &eventTexts()
{
    // Built once, at the first call, and reused for every record after it.
    static const QSet<QString> texts = [] {
        QSet<QString> s;
        for (TextId id : kEventTextIds) {
            s.insert(englishText(id));
            s.insert(chineseText(id));
        }
        return s;
    }();
    return texts;
}

} // namespace

std::vector<PowerEventMark> powerEventMarks(const QByteArray &log, qint64 from, qint64 to)
{
    // The hour may have one digit; a message ends at a quote or line break.
    static const QRegularExpression record(QStringLiteral(
        "\"\\n(\\d{4}-\\d{2}-\\d{2} \\d{1,2}:\\d{2}:\\d{2}) ([^\"\\r\\n]*)\"\\r\\n"));
    std::vector<PowerEventMark> marks;
    const QString text = fromAnsi(log);
    for (auto it = record.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString message = m.captured(2);
        if (!eventTexts().contains(message))
            continue;
        const QDateTime when =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd H:mm:ss"));
        // The pattern checks digits only: a month 13 gets this far and is dropped here.
        if (!when.isValid())
            continue;
        const qint64 t = when.toSecsSinceEpoch();
        // An event at exactly `to` is left out, so adjoining ranges never share one.
        if (t >= from && t < to)
            marks.push_back({t, message});
    }
    return marks;
}
