/*
 * Describes the window's design as an ordered list of names and start states, then either hands it
 * to the control model or returns only the names. Both ways build the same list, so the names and
 * their order cannot drift apart. The list is built anew at each call and nothing is kept between
 * calls. MainState needs the controls defined before it looks up their indices and text signals;
 * ApplyMainCaptions can later replace many of the Chinese texts.
 */
#include "mainmodel/MainControls.h"

#include "common/Colours.h"
#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"

#include <QList>
#include <QPair>

#include <array>
#include <tuple>
#include <utility>

namespace {

using Design = QPair<ControlName, ControlState>;
namespace C = MainControl;

constexpr ColourValue ColourWhite = colourValue(255, 255, 255);

// The builders from here on return states by value, so they nest: hidden(coloured(text,
// ColourRed)) gives red text that starts invisible.
ControlState caption(const QString &text)
{
    ControlState s;
    s.text = text;
    return s;
}

// Captions that ApplyMainCaptions replaces are designed in Chinese.
ControlState chineseCaption(TextId id)
{
    return caption(chineseText(id));
}

ControlState coloured(const QString &text, ColourValue colour)
{
    ControlState s = caption(text);
    // The colour and its flag are set together; caption alone leaves both at their defaults.
    s.colour = colour;
    s.hasColour = true;
    return s;
}

ControlState hidden(ControlState s)
{
    s.visible = false;
    return s;
}

ControlState withToolTip(ControlState s, const QString &toolTip)
{
    s.toolTip = toolTip;
    return s;
}

// A control that the model is to hold needs an entry here, at the place where the status query
// should print it.
QList<Design> mainDesign()
{
    QList<Design> d;
    d.append({C::frmMain, caption(QStringLiteral("Kestrel Monitor"))});

    // The menu design captions are the window's own and differ from the table's
    // Chinese texts in places (trailing "...", access keys).
    struct Menu
    {
        const ControlName &name;
        // Decoded with fromUtf8 below, so these literals must be compiled as UTF-8 or the captions
        // come out garbled.
        const char *design;
        // False for mnuInternet and mnuEmail: ApplyMainCaptions writes their texts but does not
        // show them.
        bool visible;
    };
    const Menu menus[] = {
        {C::mnuSystem, "系统(&S)", true},
        {C::mnuSetup, "系统设置(&C)", true},
        {C::mnuOnOrOffBeep, "蜂鸣声开/关(&B)", true},
        {C::mnuExit, "离开Monitor(&E)", true},
        {C::mnuTimer, "定时设定(&D)", true},
        {C::mnuWeek, "一周设定(&W)...", true},
        {C::mnuSpecial, "特别日设定(&S)...", true},
        {C::mnuTestTimer, "UPS自测至低电量设定(&U)", true},
        {C::mnuDateAnalyse, "数据分析(&A)", true},
        {C::mnuLog, "事件记录(&L)", true},
        {C::mnuDateRecord, "日历史记录(&D)", true},
        {C::mnuShutRec, "关闭系统记录(&S)", true},
        {C::mnuControl, "控制(&C)", true},
        {C::mnuTest10S, "UPS自我测试10秒钟(&U)", true},
        {C::mnuTestToLow, "UPS自我测试直至低电量(&L)", true},
        {C::mnuCancelTest, "取消UPS自我测试(&C)", true},
        {C::mnuShutDown, "关闭系统(&S)", true},
        {C::mnuHelp, "关于(&A)", true},
        {C::mnuInternet, "网上UPS(&W)...", false},
        {C::mnuEmail, "联系我们(&M)...", false},
        {C::mnuAbout, "关于(&A)...", true},
    };
    for (const Menu &m : menus) {
        ControlState s = caption(QString::fromUtf8(m.design));
        s.visible = m.visible;
        d.append({m.name, s});
    }

    // State frame: caption / indicator pairs. The indicators start empty in
    // blue; the link indicator starts red, not connected.
    const std::array<std::tuple<const ControlName &, TextId, const ControlName &>, 4> statePairs{{
        {C::Label3, TextId::CaptionAc, C::lblAc},
        {C::Label4, TextId::CaptionBatt, C::lblBatt},
        {C::Label5, TextId::CaptionBattConn, C::lblBattIn},
        {C::Label6, TextId::CaptionUps, C::lblUps},
    }};
    for (const auto &[captionName, textId, indicator] : statePairs) {
        d.append({captionName, chineseCaption(textId)});
        d.append({indicator, coloured(QString(), ColourBlue)});
    }
    d.append({C::Label8, chineseCaption(TextId::CaptionConn)});
    // Red stays while the link is searched for, since LinkView recolours only on Connected or
    // Lost.
    d.append({C::lblConnect, coloured(chineseText(TextId::CaptionNoConn), ColourRed)});

    // Bar view: row caption and value label per row.
    const QString viewTip = chineseText(TextId::DoubleClickToSwitch);
    d.append({C::picAPC, withToolTip(ControlState{}, viewTip)});
    // Both arrays run by bar row and must keep the same order. Row 4 is temperature and row 5
    // frequency, whereas Label2[4] is frequency and Label2[5] temperature; MainState pairs them by
    // meaning.
    const std::array<const ControlName *, 6> barValues{&C::lblApcAc,   &C::lblApcOutput,
                                                       &C::lblApcLoad, &C::lblApcBatt,
                                                       &C::lblApcTemp, &C::lblApcFreq};
    static constexpr std::array<TextId, 6> barCaptions{TextId::BarInput, TextId::BarOutput,
                                                       TextId::BarLoad,  TextId::BarBatt,
                                                       TextId::BarTemp,  TextId::BarFreq};
    for (int row = 0; row < 6; ++row) {
        d.append({C::lblApcCap[row], chineseCaption(barCaptions[std::size_t(row)])});
        d.append({*barValues[row], coloured(QStringLiteral("0"), ColourBlue)});
    }

    // Meter view: face captions, then the number boxes.
    d.append({C::Image2, withToolTip(ControlState{}, viewTip)});
    // Indexed as Label9: a name and its unit for each voltage meter, then load, frequency,
    // temperature and battery. The value texts run differently, so the battery face Label9[7] goes
    // with Label2[3]. The table in captionSteps must keep the same pairing.
    static constexpr std::array<TextId, 8> faceCaptions{
        TextId::MeterInput, TextId::MeterVolts,       TextId::MeterOutput,
        TextId::MeterVolts, TextId::MeterLoadPercent, TextId::MeterFreq,
        TextId::MeterTemp,  TextId::MeterBattPercent};
    for (int i = 0; i < 8; ++i)
        d.append({C::Label9[i], chineseCaption(faceCaptions[i])});
    for (const ControlName &value : C::Label2)
        d.append({value, coloured(QStringLiteral("0"), ColourWhite)});

    // Information frame.
    d.append({C::Frame1[0], chineseCaption(TextId::UpsInformation)});
    // In the order in which ReadingView fills Label7, so that index 3, the rated voltage, stands
    // beside its value.
    static constexpr std::array<TextId, 6> infoCaptions{TextId::BattNum,     TextId::UpsModel,
                                                        TextId::Version,     TextId::RatingVolt,
                                                        TextId::RatingPower, TextId::BattVolt};
    for (int i = 0; i < 6; ++i)
        d.append({C::Label1[i], chineseCaption(infoCaptions[std::size_t(i)])});
    for (const ControlName &info : C::Label7)
        d.append({info, caption(QStringLiteral("UnKnown"))});

    // Warning strip and status bar.
    for (const ControlName &line : C::lblAlert)
        d.append({line, hidden(coloured(QStringLiteral("    "), ColourRed))});
    for (const ControlName *name : {&C::Label13, &C::Label14, &C::Label15})
        d.append({*name, ControlState{}});
    d.append({C::Text3, hidden(ControlState{})});
    return d;
}

} // namespace

void defineMainControls(ControlModel &controls)
{
    for (const Design &c : mainDesign())
        controls.define(c.first, c.second);
}

// Needs no model: the states are built only to be dropped.
QList<ControlName> mainControlNames()
{
    QList<ControlName> names;
    for (const Design &c : mainDesign())
        names.append(c.first);
    return names;
}
