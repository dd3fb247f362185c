/*
 * Holds the wording of the monitor's events and the filter that picks events by name. Both rest on
 * one table with a row per kind: names, notify types and texts are read from it by index, and
 * names from a settings list are looked up in it. writeTexts() turns an event's kind and details
 * into a title and message in the language set at that moment, so a later change of language
 * leaves texts already written as they are.
 */
#include "integrations/MonitorEvent.h"

#include "common/Module1.h"

#include <QRegularExpression>

namespace {

using Kind = MonitorEvent::Kind;

// The name must be unique, as kindNamed() returns the first match. The notify type need not be:
// ONLINE stands for both Online and MainsBack, so it cannot be turned back into a kind.
struct KindWords
{
    Kind kind;
    const char *name;
    const char *notifyType;
    // Title and message, English then Chinese; %1 in a message is filled by writeTexts().
    const char *titleEn;
    const char *titleZh;
    const char *messageEn;
    const char *messageZh;
};

// A new row goes at the position of its Kind. If its message holds %1, writeTexts() needs a case
// for it too, or the reader sees the bare placeholder.
constexpr KindWords kKinds[] = {
    {Kind::Online, "online", "ONLINE", "UPS on line", "UPS在线",
     "The UPS is on line: mains power is normal.", "UPS在线，市电供电正常。"},
    {Kind::OnBattery, "on-battery", "ONBATT", "On battery", "电池供电",
     "Mains power failed. The UPS runs on its battery.", "市电中断，UPS正在使用电池供电。"},
    {Kind::LowBattery, "low-battery", "LOWBATT", "Battery low", "电池电量低",
     "The UPS battery is low.", "UPS电池电量低。"},
    {Kind::UpsFailure, "ups-failure", "UPSFAIL", "UPS fault", "UPS故障", "The UPS reports a fault.",
     "UPS报告故障。"},
    {Kind::Bypass, "bypass", "BYPASS", "On bypass", "旁路供电",
     "The UPS runs on bypass: its output is not protected.", "UPS处于旁路状态，输出不受保护。"},
    {Kind::LinkLost, "link-lost", "COMMBAD", "No connection to the UPS", "与UPS的通讯中断",
     "The UPS does not answer.", "UPS没有应答。"},
    {Kind::LinkBack, "link-back", "COMMOK", "Connection back", "通讯恢复", "The UPS answers again.",
     "UPS已恢复应答。"},
    {Kind::CountdownStarted, "countdown-started", "COUNTDOWN", "Shutdown countdown", "关机倒计时",
     "The computer shuts down in %1 s unless mains power returns.",
     "如果市电不恢复，计算机将在%1秒后关闭。"},
    {Kind::AlertShown, "alert-shown", "ALERT", "Shutdown warning", "关机警告",
     "Warning: the computer shuts down in %1 s.", "警告：计算机将在%1秒后关闭。"},
    {Kind::ShutdownBegun, "shutdown-begun", "SHUTDOWN", "Shutting down", "正在关闭系统",
     "Applications are asked to close; then the computer powers off.",
     "正在请求应用程序关闭，随后关闭计算机。"},
    {Kind::PowerOffRefused, "power-off-refused", "NOPOWEROFF", "Power-off refused", "关机被拒绝",
     "The power-off was refused (%1); it is asked for again while mains power is failed.",
     "关机被拒绝（%1）；市电中断期间将再次请求关机。"},
    {Kind::MainsBack, "mains-back", "ONLINE", "Mains back", "市电恢复", "Mains power is back.",
     "市电已恢复供电。"},
    {Kind::SelfTestResult, "self-test", "SELFTEST", "UPS self-test", "UPS自检", "%1", "%1"},
    {Kind::ShutdownAhead, "shutdown-ahead", "SCHEDULED", "Scheduled shutdown", "定时关机",
     "A scheduled shutdown comes at %1.", "定时关机将于%1进行。"},
    {Kind::BatteryReplace, "battery-replace", "REPLBATT", "Replace the UPS battery",
     "请更换UPS电池", "%1", "%1"},
    {Kind::BatteryWarning, "battery-warning", "BATTWARN", "UPS battery warning", "UPS电池警告",
     "%1", "%1"},
    {Kind::StageShutdown, "stage-shutdown", "FSD", "Stage shutting down", "分阶段关机",
     "The machines of stage %1 are told to shut down.", "已通知阶段%1的计算机关机。"},
};

// Not range-checked: the kind must be below KindCount.
const KindWords &wordsOf(Kind kind)
{
    return kKinds[std::size_t(kind)];
}

struct TestWords
{
    MonitorEvent::TestResult result;
    const char *name;
    const char *english;
    const char *chinese;
};

// Indexed by the TestResult value, so the rows must follow the enum's order; unlike kKinds, this
// is not checked at compile time.
constexpr TestWords kTestResults[] = {
    {MonitorEvent::TestResult::Passed, "passed", "The UPS self-test passed.", "UPS自检通过。"},
    {MonitorEvent::TestResult::Failed, "failed",
     "The UPS self-test failed: the battery ran low or the UPS reported a fault.",
     "UPS自检失败：电池电量低或UPS报告故障。"},
    {MonitorEvent::TestResult::Interrupted, "interrupted",
     "The UPS self-test was cut short by a mains failure.", "UPS自检因市电中断而停止。"},
};

// In the order of UpsReading's measurements. A name too many does not compile, but one too few
// leaves a null pointer at the end and so an empty name.
constexpr const char *kReadingNames[UpsReading::MeasurementCount] = {
    "input_voltage", "output_voltage", "load", "battery_charge", "input_frequency", "temperature"};

bool chinese()
{
    return module1().LanguageOffset != 0;
}

// The Chinese literals are UTF-8, so fromLatin1(), which is enough for the names, would garble
// them.
QString inLanguage(const char *english, const char *chineseText)
{
    return QString::fromUtf8(chinese() ? chineseText : english);
}

} // namespace

// Compares each row's kind with its index, then the number of rows with KindCount. The first
// catches a row out of place, the second a kind added at the end without a row.
constexpr bool kindsInOrder()
{
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].kind != Kind(i))
            return false;
    return std::size(kKinds) == std::size_t(MonitorEvent::KindCount);
}
static_assert(kindsInOrder(), "kKinds is indexed by the kind");

QString MonitorEvent::nameOf(Kind kind)
{
    return QString::fromLatin1(wordsOf(kind).name);
}

// Case does not matter but the hyphen does: Low-Battery is found, LowBattery is not.
std::optional<MonitorEvent::Kind> MonitorEvent::kindNamed(QStringView name)
{
    for (const KindWords &words : kKinds)
        if (name.compare(QLatin1String(words.name), Qt::CaseInsensitive) == 0)
            return words.kind;
    return std::nullopt;
}

QStringList MonitorEvent::allNames()
{
    QStringList names;
    for (const KindWords &words : kKinds)
        names.append(QString::fromLatin1(words.name));
    return names;
}

QString MonitorEvent::notifyTypeOf(Kind kind)
{
    return QString::fromLatin1(wordsOf(kind).notifyType);
}

QString MonitorEvent::testResultName(TestResult result)
{
    return QString::fromLatin1(kTestResults[std::size_t(result)].name);
}

// The index must be below UpsReading::MeasurementCount; it is not checked.
QString MonitorEvent::readingName(std::size_t measurement)
{
    return QString::fromLatin1(kReadingNames[measurement]);
}

// The kind and the fields it draws on must be set before the call, and a later change to them
// needs another call. Both texts are made from the table each time, so calling again does not add
// to the old ones.
void MonitorEvent::writeTexts()
{
    const KindWords &words = wordsOf(kind);
    title = inLanguage(words.titleEn, words.titleZh);
    message = inLanguage(words.messageEn, words.messageZh);
    switch (kind) {
    case Kind::CountdownStarted:
    case Kind::AlertShown:
        // A countdown whose seconds were not set reads as 0 s.
        message = message.arg(secondsLeft.value_or(0));
        break;
    case Kind::PowerOffRefused:
        message = message.arg(refusal);
        break;
    case Kind::SelfTestResult: {
        const TestWords &test = kTestResults[std::size_t(testResult)];
        message = message.arg(inLanguage(test.english, test.chinese));
        break;
    }
    case Kind::ShutdownAhead:
        // The hour has no leading zero, as in 7:05, and the day is not told.
        message = message.arg(scheduledAt.time().toString(QStringLiteral("H:mm")));
        break;
    case Kind::BatteryReplace:
    case Kind::BatteryWarning:
        message = message.arg(detail);
        break;
    case Kind::StageShutdown:
        message = message.arg(stage);
        break;
    // The other messages have no %1, and arg() on them would only log a warning.
    default:
        break;
    }
}

EventFilter EventFilter::all()
{
    EventFilter filter;
    filter.on.fill(true);
    return filter;
}

// A list that is empty or holds nothing but separators means all events. One with only unknown
// names does not: it gets no such fallback. For "link-lost, foo" the entry of LinkLost, index 5,
// is switched on and foo goes to the unknown names, if the caller wants them.
EventFilter EventFilter::parse(const QString &list, QStringList *unknown)
{
    const QStringList names =
        list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return all();
    EventFilter filter;
    for (const QString &name : names) {
        if (const std::optional<Kind> kind = MonitorEvent::kindNamed(name))
            filter.on[std::size_t(*kind)] = true;
        else if (unknown)
            unknown->append(name);
    }
    return filter;
}

// Puts all unknown names into a single problem, together with the valid ones; the names that were
// recognised still count. The problems pointer must not be null.
EventFilter EventFilter::read(const QString &list, QStringList *problems)
{
    QStringList unknown;
    const EventFilter filter = parse(list, &unknown);
    if (!unknown.isEmpty())
        problems->append(QStringLiteral("On= names no such event: %1 (the events: %2)")
                             .arg(unknown.join(QLatin1String(", ")),
                                  MonitorEvent::allNames().join(QLatin1String(", "))));
    return filter;
}
