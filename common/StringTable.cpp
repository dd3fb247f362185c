/*
 * Holds the interface's texts in English and Chinese and finds one by its number. textsOf maps an
 * id to a pair of literals, or to two null pointers when it has no such id, and fromTable turns
 * either pointer into a QString. stringTableEntry picks the language by the range the row lies in,
 * while englishText and chineseText fix it outright. LoadText adds the shared LanguageOffset from
 * module1() to the id and goes through stringTableEntry, so that offset alone decides its
 * language.
 */
#include "common/StringTable.h"

#include "common/Module1.h"

#include <cstdint>

namespace {

// The pointers refer to string literals, which live for the whole run, so a pair can be copied
// freely and nothing is freed. Two nulls stand for a row without texts.
struct Texts
{
    const char16_t *english = nullptr;
    const char16_t *chinese = nullptr;
};

// A switch, so that a TextId without its texts fails the build (-Wswitch). Rows 68, 69,
// 71, 72, 74, 75, 77, 78 and 80 are asked for by no code; they stay so the table is
// complete.
constexpr Texts textsOf(TextId id)
{
    // The id may hold a number that names no enumerator, because stringTableEntry casts whatever
    // row it is given. TextId has the fixed underlying type int, so that cast is well defined and
    // the value simply passes by the cases.
    switch (id) {
    // The two texts of a row need not say the same: here the Chinese also tells the user to set
    // the serial port first, and in the next row it adds to wait and dial again.
    case TextId::ModemPortUnusable:
        return {u"Modem can't use appointed COM port.", u"调制解调器COM口无效!请先设置串行口"};
    case TextId::LineBusy:
        return {u"Busy", u"线路忙,稍候再拨"};
    case TextId::DialSucceededHangingUp:
        return {u"Succeed", u"拨号成功,稍侯挂机"};
    case TextId::HangUp:
        return {u"Hang up", u"挂机"};
    case TextId::VoidPhoneNumber:
        return {u"This's void phonecode", u"这是空号"};
    case TextId::NoDialTone:
        return {u"No dialing tone,please connect phone line", u"无拨号音,请将电话线连好"};
    case TextId::CannotDial:
        return {u"Can not dail,please check Modem line", u"无法拨号,请检查Modem连线"};
    case TextId::DiallingTimes:
        return {u"dialling times:", u"拨号次数:"};
    // The English is the same as that of DialSucceededHangingUp, so an id cannot be told from its
    // English text.
    case TextId::DialSucceeded:
        return {u"Succeed", u"拨号成功"};
    case TextId::GiveUpDialing:
        return {u"Give up dialing", u"放弃拨号"};
    case TextId::ProgramStart:
        return {u"Program start", u"本程式启动"};
    // Both texts end in the word COM, so a port number can follow directly.
    case TextId::UpsInstalledOnCom:
        return {u"UPS Install on:Com", u"UPS安装在：COM"};
    case TextId::NoComPortUsable:
        return {u"None com port can be use", u"没有可用的通信串行口！"};
    case TextId::Warning:
        return {u"Warning", u"警告"};
    case TextId::ComPortInvalid:
        return {u"The com port is invalidate!", u"通信端口无效"};
    case TextId::AppointedComPortInvalid:
        return {u"The appointed COM port is invalidate!", u"所选的通信口不可用！请重新设置。"};
    case TextId::PortInvalid:
        return {u"The port is invalidate", u"所选通信端口无效"};
    case TextId::ProgramEnd:
        return {u"Program end", u"本程式退出"};
    case TextId::InstallBrowser:
        return {u"Please install IE Browser correctly", u"请先正确安装IE浏览器！"};
    // The Chinese is more explicit than the English: it asks about leaving the system and turning
    // off both the computer and the UPS.
    case TextId::SureToShutdown:
        return {u"Are you sure to shutdown?", u"是否真要退出系统并关闭计算机和UPS？"};
    case TextId::SavingFilesAndExiting:
        return {u"Saving files and exit windows...", u"正在保存文件和退出WINDOWS..."};
    case TextId::ShutdownByMenu:
        return {u"Shutdown by menu", u"用菜单关闭了系统"};
    case TextId::WarningOverload:
        return {u"Warning!Overload!Ups and loads shall be spoiling.",
                u"警告：负载太大，有可能损坏UPS及同一电网上的其它负载！"};
    case TextId::Fail:
        return {u"Fail", u"失 效"};
    case TextId::AcFail:
        return {u"AC fail", u"市电失效"};
    case TextId::Normal:
        return {u"Normal", u"正 常"};
    case TextId::Ready:
        return {u"Ready", u"就绪"};
    case TextId::Low:
        return {u"Low", u"欠 压"};
    case TextId::BattLow:
        return {u"Batt. Low", u"电池欠压"};
    case TextId::ByPass:
        return {u"By Pass", u"旁 路"};
    case TextId::OnLine:
        return {u"On Line", u"在 线"};
    case TextId::Conn:
        return {u"Conn", u"已连接"};
    case TextId::NoConn:
        return {u"No conn", u"未连接"};
    case TextId::WarningByPass:
        return {u"Warning!Ups is by pass,the loads can't be protected.",
                u"警告：UPS 处于旁路状态，负载不受保护！"};
    // The Chinese carries one instruction more than the English: wait one minute after starting
    // the generator before switching the equipment on again.
    case TextId::WarningAcFail:
        return {
            u"Warning!AC fail!Remove Ups and loads before startup dynamo.",
            u"警告:市电中断.启动发电机前请先将UPS及设备从电网中去除,启动发电机1分钟后再开机工作."};
    // The first half of a sentence whose second half is the Seconds row, with the number between
    // them. The Chinese has its verb in the second half, so neither row reads as a sentence alone.
    // No text has a blank at the joint, so the caller has to supply one for English.
    case TextId::SystemWillShutdownAfter:
        return {u"System Will shutdown after", u"警告：系统将在"};
    case TextId::Seconds:
        return {u"Seconds", u"秒后关闭！"};
    case TextId::SystemShutdown:
        return {u"System shutdown", u"系统为了保护UPS,自动关闭"};
    case TextId::TimeToStartUps:
        return {u"It's time startup ups", u"定时开机的时间到了"};
    case TextId::TimeToShutdownUps:
        return {u"It's time shutdown ups", u"定时关机的时间到了"};
    case TextId::Copyright:
        return {u"Copyright (C) Kestrel Monitor developers",
                u"版权所有 (C) Kestrel Monitor 开发者"};
    case TextId::SureToClearLog:
        return {u"Are you sure to clear Log file?", u"确实要清空事件记录？"};
    // In the menu rows '&' marks the shortcut letter. The Chinese texts have no Latin letter to
    // underline, so they add it in brackets, before any closing dots. Each menu row uses the same
    // letter in both languages; change them together to keep the keys alike.
    case TextId::MenuSystem:
        return {u"&System", u"系统(&S)"};
    case TextId::MenuConfigure:
        return {u"&Configure", u"系统设置(&C)"};
    case TextId::MenuToggleBeep:
        return {u"Toggle &Beep", u"蜂鸣声开/关(&B)"};
    case TextId::MenuExit:
        return {u"&Exit", u"离开Monitor(&E)"};
    case TextId::MenuSchedule:
        return {u"Sche&Dule", u"定时设定(&D)"};
    case TextId::MenuWeeklySetting:
        return {u"&Weekly setting", u"一周设定(&W)"};
    case TextId::MenuSpecialSetting:
        return {u"&Special setting", u"特别日设定(&S)"};
    case TextId::MenuSelfTestToLowSetting:
        return {u"&UPS SelfTestToLow setting", u"UPS自测至低电量设定(&U)"};
    case TextId::MenuControl:
        return {u"&Control", u"控制(&C)"};
    case TextId::MenuSelfTest10Seconds:
        return {u"&UPS Selftest 10 sec.", u"UPS自我测试10秒钟(&U)"};
    case TextId::MenuSelfTestTillBattLow:
        return {u"UPS Selftest till Batt. &Low", u"UPS自我测试直至低电量(&L)"};
    case TextId::MenuCancelSelfTest:
        return {u"&Cancel UPS Selftest", u"取消UPS自我测试(&C)"};
    case TextId::MenuShutDown:
        return {u"&ShutDown...", u"关闭系统(&S)..."};
    case TextId::MenuAbout:
        return {u"&About", u"关于(&A)"};
    case TextId::MenuWebPage:
        return {u"&Web Page", u"网上Orvel(&W)..."};
    case TextId::MenuAboutItem:
        return {u"&About...", u"关于(&A)..."};
    case TextId::CaptionAc:
        return {u"AC:", u"市电:"};
    case TextId::CaptionAcNormal:
        return {u"Normal", u"正 常"};
    case TextId::CaptionAcFail:
        return {u"Fail", u"失 效"};
    case TextId::CaptionBatt:
        return {u"Batt:", u"电池:"};
    case TextId::CaptionBattNormal:
        return {u"Normal", u"正 常"};
    case TextId::CaptionBattLow:
        return {u"Low", u"失 效"};
    case TextId::CaptionBattConn:
        return {u"BattConn", u"电池接入:"};
    case TextId::CaptionBattOnLine:
        return {u"On Line", u"在 线"};
    case TextId::CaptionBattByPass:
        return {u"By Pass", u"旁 路"};
    case TextId::CaptionUps:
        return {u"UPS:", u"UPS:"};
    case TextId::CaptionUpsNormal:
        return {u"Normal", u"正 常"};
    case TextId::CaptionUpsFail:
        return {u"Fail", u"失 效"};
    case TextId::CaptionConn:
        return {u"Conn:", u"连接:"};
    case TextId::CaptionConnConn:
        return {u"Conn", u"已连接"};
    // Differs from NoConn in the English capital only; the Chinese is the same.
    case TextId::CaptionNoConn:
        return {u"No Conn", u"未连接"};
    case TextId::CaptionInput:
        return {u"Input", u"输入电压"};
    case TextId::CaptionOutput:
        return {u"Output", u"输出电压"};
    case TextId::CaptionLoad:
        return {u"Load", u"负载"};
    case TextId::CaptionFreq:
        return {u"Freq.", u"频率"};
    case TextId::CaptionTemp:
        return {u"Temp.", u"温度"};
    case TextId::CaptionBattLevel:
        return {u"Batt. Level", u"电池"};
    case TextId::UpsInformation:
        return {u"UPS Information", u"UPS基本信息"};
    case TextId::BattNum:
        return {u"Batt Num:", u"电池数量:"};
    // The blanks inside the two-character Chinese captions widen them towards the four-character
    // ones of the neighbouring rows, so they are part of the text.
    case TextId::UpsModel:
        return {u"UPS Model:", u"机    型:"};
    case TextId::Version:
        return {u"Version:", u"版    本:"};
    case TextId::RatingVolt:
        return {u"Rating Volt:", u"额定电压:"};
    case TextId::RatingPower:
        return {u"Rating Power:", u"额定功率:"};
    case TextId::BattVolt:
        return {u"Batt Volt:", u"额定电池压:"};
    case TextId::MenuAnalysis:
        return {u"A&Nalysis", u"数据分析(&N)"};
    case TextId::MenuLogFile:
        return {u"&Log File", u"事件记录(&L)"};
    case TextId::MenuShutdownInfo:
        return {u"&Shutdown Info", u"关闭系统记录(&S)"};
    case TextId::MeterLoadPercent:
        return {u"Load(%)", u"负载(%)"};
    case TextId::MeterBattPercent:
        return {u"Batt(%)", u"电池(%)"};
    case TextId::MeterFreq:
        return {u"Freq.", u"频率"};
    case TextId::MeterTemp:
        return {u"Temp.", u"温度"};
    case TextId::MeterInput:
        return {u"Input", u"输入"};
    // The English is the bare unit, while the Chinese also says that it is a voltage.
    case TextId::MeterVolts:
        return {u"(V)", u"电压(V)"};
    case TextId::MeterOutput:
        return {u"Output", u"输出"};
    case TextId::MenuMailToUs:
        return {u"&Mail to us...", u"联系我们(&M)"};
    case TextId::BarInput:
        return {u"Input", u"输入电压"};
    case TextId::BarOutput:
        return {u"Output", u"输出电压"};
    case TextId::BarLoad:
        return {u"Load", u"工作负载"};
    case TextId::BarBatt:
        return {u"Batt.", u"电    池"};
    // The Chinese of this row and the next is narrower than the English: the temperature inside
    // the unit and the input frequency.
    case TextId::BarTemp:
        return {u"Temp.", u"机内温度"};
    case TextId::BarFreq:
        return {u"Freq.", u"输入频率"};
    case TextId::DoubleClickToSwitch:
        return {u"Dbl_Click To Switch Interface", u"双击鼠标可以切换界面"};
    case TextId::MenuEventDay:
        return {u"Event &Day", u"日历史记录(&D)"};
    // The three legend texts open with an equals sign, so they read as the right-hand side of
    // whatever mark stands before them.
    case TextId::LegendScheduleDown:
        return {u"= Schedule Down", u"= 定时关机"};
    case TextId::LegendAcFail:
        return {u"= AC Fail", u"= 市电中断"};
    case TextId::LegendBattLow:
        return {u"= UPS Batt. Low", u"= UPS低电位"};
    case TextId::DateCaption:
        return {u"Date:", u"日期:"};
    case TextId::Prev:
        return {u"Prev", u"上一天"};
    case TextId::Next:
        return {u"Next", u"下一天"};
    case TextId::Cancel:
        return {u"Cancel", u"取消"};
    case TextId::EventDayTitle:
        return {u"Even Day", u"日历史记录分析"};
    }
    // Reached by numbers without a case, such as 0, 43 to 50, 122 or a negative row. It stands
    // after the switch because a default label would silence -Wswitch for a forgotten id.
    return {};
}

// A null pointer gives an empty QString, so callers need no check of their own for a row that does
// not exist.
QString fromTable(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

QString stringTableEntry(int row)
{
    // Row 11 gives the English "Program start" and row 1011 the Chinese of the same id. Row 1000
    // itself counts as English and finds no id; row 2011 becomes 1011 after the subtraction and
    // finds none either, so both give an empty text.
    const bool chinese = row > 1000;
    const Texts texts = textsOf(static_cast<TextId>(chinese ? row - 1000 : row));
    return fromTable(chinese ? texts.chinese : texts.english);
}

// Goes straight to the pair without reading LanguageOffset, so the result stays the same when the
// language changes.
QString englishText(TextId id)
{
    return fromTable(textsOf(id).english);
}

QString chineseText(TextId id)
{
    return fromTable(textsOf(id).chinese);
}

QString LoadText(TextId id)
{
    // The sum wraps as 16-bit arithmetic does: an offset
    // pushed past 32767 lands on a negative row, which has no text.
    const auto row = static_cast<int16_t>(static_cast<int>(id) + module1().LanguageOffset);
    // With offset 1000, id 11 becomes row 1011, the Chinese text. With offset 32760 the sum 32771
    // wraps to -32765 and the result is empty.
    return stringTableEntry(row);
}
