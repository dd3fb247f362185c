/*
 * Holds the English and Chinese wording of the desktop texts in one table and builds the composed
 * ones from it. text() picks the language at each call from the global LanguageOffset, so a string
 * already returned keeps the language it was fetched in. The other functions take their wording
 * through text(), except that the captions of the readings come from the string table through
 * LoadText.
 */
#include "desktop/DesktopTexts.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "upslink/NumberText.h"

#include <QStringList>

namespace DesktopTexts {

namespace {

struct Pair
{
    Id id;
    const char *english;
    const char *chinese;
};

// Searched by id, so the order of the rows is free, but an Id without a row gives an empty text.
// Both languages of a row need the same %1 and %2 markers, since callers fill them without knowing
// the language.
constexpr Pair kTexts[] = {
    {Id::ProgramName, "Kestrel Monitor", "Kestrel Monitor"},
    {Id::OnMains, "On mains", "市电供电"},
    {Id::OnBattery, "On battery", "电池供电"},
    {Id::BatteryLow, "Battery low", "电池电量低"},
    {Id::UpsFault, "UPS fault", "UPS故障"},
    {Id::LinkLost, "No connection to the UPS", "与UPS的通讯中断"},
    {Id::MainsFailedBody, "Mains power failed. The UPS runs on its battery.",
     "市电中断，UPS正在使用电池供电。"},
    {Id::MainsBackTitle, "Mains back", "市电恢复"},
    {Id::MainsBackBody, "Mains power is back.", "市电已恢复供电。"},
    {Id::BatteryLowBody, "The UPS battery is low.", "UPS电池电量低。"},
    {Id::UpsFaultBody, "The UPS reports a fault.", "UPS报告故障。"},
    {Id::LinkLostBody, "The UPS does not answer on its serial line.", "UPS在串口上没有应答。"},
    {Id::LinkBackTitle, "Connection back", "通讯恢复"},
    {Id::LinkBackBody, "The UPS answers again.", "UPS已恢复应答。"},
    {Id::LinkLostCountingBody,
     "The UPS does not answer; it was last on battery, so the countdown goes on.",
     "UPS没有应答；它最后处于电池供电状态，倒计时继续。"},
    {Id::ShutdownTitle, "Shutting down", "正在关闭系统"},
    {Id::ShutdownBody, "Applications are asked to close; then the computer powers off.",
     "正在请求应用程序关闭，随后关闭计算机。"},
    {Id::ScheduledTitle, "Scheduled shutdown", "定时关机"},
    {Id::PowerOffRefusedTitle, "Power-off refused", "关机被拒绝"},
    {Id::ScheduledBody, "A shutdown is scheduled.", "已安排定时关机。"},
    {Id::ShutsDownAt, "The computer shuts down at %1, %2.", "计算机将于%1关闭（%2）。"},
    {Id::MinutesLeft, "in %1 min", "%1分钟后"},
    {Id::UnderAMinuteLeft, "in less than a minute", "不到1分钟"},
    {Id::StillOpen, "Still open, unsaved work may be lost: %1.",
     "仍未关闭，未保存的内容可能丢失：%1。"},
    {Id::TitleSeparator, ", ", "、"},
    {Id::SentenceSeparator, " ", ""},
    {Id::CountdownLine, "Shutdown in %1 s", "%1秒后关机"},
    {Id::ShowMainWindow, "Show main window", "显示主窗口"},
    {Id::StartWithSession, "Start with the desktop session", "随桌面会话启动"},
    {Id::AutostartFailed, "The autostart entry could not be changed: %1",
     "无法更改自动启动设置：%1"},
    {Id::HistoryMenu, "&History...", "历史曲线(&H)..."},
    {Id::HistoryTitle, "History", "历史曲线"},
    {Id::HistoryUnavailable, "The History window cannot open: %1", "无法打开历史曲线窗口：%1"},
    {Id::ServiceSettings,
     "These are the settings of the service that protects this computer; they cannot be changed "
     "here. An administrator changes them in %1 and %2, then restarts the service. Only the "
     "language is yours to change here: Save keeps it in your own settings.",
     "这是保护本机的服务的设置，不能在此更改。管理员可在%1和%2中修改，然后重新启动服务。"
     "只有语言可由您在此更改，保存后记入您自己的设置。"},
    {Id::ServicePhoneNumberSet, "(set, not shown)", "（已设置，不显示）"},
    {Id::FileNotWritten, "%1 cannot be written: %2", "无法写入%1：%2"},
    {Id::CloseDuringCountdown,
     "A mains failure is being counted down; closing ends the protection of this computer.\n\n"
     "Close Kestrel Monitor all the same?",
     "正在对市电中断进行倒计时；关闭本程序将终止对这台计算机的保护。\n\n仍要关闭Kestrel "
     "Monitor吗？"},
    {Id::RefusedWhileShuttingDown, "Not available while the computer shuts down.",
     "正在关闭计算机，此命令暂不可用。"},
    {Id::WaitingFor, "Waiting for: %1 (save your work now).",
     "正在等待：%1（请立即保存您的工作）。"},
    {Id::StillOpenMark, "%1 (still open)", "%1（仍未关闭）"},
};

// Captions of the readings in the string table, with their units.
struct Reading
{
    TextId captionId;
    const char *unit;
};
// Row i belongs to status.readings[i], so this order has to follow that of the measurements;
// otherwise a value gets another reading's caption and unit. Each unit brings its own leading
// space.
constexpr Reading kReadings[6] = {{TextId::CaptionInput, " V"}, {TextId::CaptionOutput, " V"},
                                  {TextId::CaptionLoad, " %"},  {TextId::CaptionBattLevel, " %"},
                                  {TextId::CaptionFreq, " Hz"}, {TextId::CaptionTemp, " °C"}};

} // namespace

QString text(Id id)
{
    for (const Pair &p : kTexts) {
        if (p.id == id)
            return QString::fromUtf8(module1().LanguageOffset == 0 ? p.english : p.chinese);
    }
    return QString();
}

QString shutsDownAt(const QDateTime &deadline, const QDateTime &now)
{
    // At 14:03:10 with a deadline of 14:05:40, left is 150, 150 / 60 gives 2, and the sentence
    // reads "The computer shuts down at 14:05, in 2 min." Below 60 seconds, and for a deadline
    // already past, where left is negative, the wording without a number is used.
    const qint64 left = now.secsTo(deadline);
    const QString inTime =
        left >= 60 ? text(Id::MinutesLeft).arg(left / 60) : text(Id::UnderAMinuteLeft);
    return text(Id::ShutsDownAt).arg(deadline.time().toString(QStringLiteral("H:mm")), inTime);
}

QString conditionText(DesktopStatus::Condition condition)
{
    switch (condition) {
    case DesktopStatus::Condition::OnMains:
        return text(Id::OnMains);
    case DesktopStatus::Condition::OnBattery:
        return text(Id::OnBattery);
    case DesktopStatus::Condition::BatteryLow:
        return text(Id::BatteryLow);
    case DesktopStatus::Condition::UpsFault:
        return text(Id::UpsFault);
    case DesktopStatus::Condition::LinkLost:
        // Leaves for the return below the switch, which also serves a value outside the enum.
        break;
    }
    return text(Id::LinkLost);
}

QString toolTip(const DesktopStatus &status)
{
    QStringList lines{text(Id::ProgramName), conditionText(status.condition())};
    // After linkLost the old measurements are still in the status, so the link flag decides
    // whether they are shown.
    if (status.linkUp) {
        for (std::size_t i = 0; i < 6; ++i) {
            // An empty optional is shown as a dash without unit; a measured 0 is shown as a
            // number.
            const auto value = status.readings[i];
            lines << LoadText(kReadings[i].captionId) + QStringLiteral(": ") +
                         (value ? NumberText::text(*value) + QString::fromUtf8(kReadings[i].unit)
                                : QStringLiteral("-"));
        }
    }
    // Outside the link test, because a countdown may go on after the link is lost. 0 still gives a
    // line, -1 none.
    if (status.countdownSeconds >= 0)
        lines << text(Id::CountdownLine).arg(status.countdownSeconds);
    // Name and reason go in through one arg() call, so a percent marker inside the name is not
    // filled with the reason.
    for (const DesktopStatus::UnwritableFile &file : status.unwritableFiles)
        lines << text(Id::FileNotWritten).arg(file.name, file.why);
    return lines.join(u'\n');
}

} // namespace DesktopTexts
