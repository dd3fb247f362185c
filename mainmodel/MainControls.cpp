#include "mainmodel/MainControls.h"

#include "common/Colours.h"
#include "mainmodel/ControlModel.h"
#include "common/StringTable.h"

#include <QList>
#include <QPair>

#include <array>
#include <utility>

namespace {

using Design = QPair<QString, ControlState>;

constexpr ColourValue ColourWhite = colourValue(255, 255, 255);

ControlState caption(const QString &text)
{
    ControlState s;
    s.text = text;
    return s;
}

// Captions that ApplyMainCaptions replaces are designed in Chinese.
ControlState chineseCaption(int id)
{
    return caption(stringTableEntry(id + 1000));
}

ControlState coloured(const QString &text, ColourValue colour)
{
    ControlState s = caption(text);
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

QList<Design> mainDesign()
{
    QList<Design> d;
    d.append({QStringLiteral("frmMain"), caption(QStringLiteral("Kestrel Monitor"))});

    // The menu design captions are the window's own and differ from the table's
    // Chinese texts in places (trailing "...", access keys).
    struct Menu
    {
        const char *name;
        const char *design;
        bool visible;
    };
    static constexpr Menu menus[] = {
        {"mnuSystem", "系统(&S)", true},
        {"mnuSetup", "系统设置(&C)", true},
        {"mnuOnOrOffBeep", "蜂鸣声开/关(&B)", true},
        {"mnuExit", "离开Monitor(&E)", true},
        {"mnuTimer", "定时设定(&D)", true},
        {"mnuWeek", "一周设定(&W)...", true},
        {"mnuSpecial", "特别日设定(&S)...", true},
        {"mnuTestTimer", "UPS自测至低电量设定(&U)", true},
        {"mnuDateAnalyse", "数据分析(&A)", true},
        {"mnuLog", "事件记录(&L)", true},
        {"mnuDateRecord", "日历史记录(&D)", true},
        {"mnuShutRec", "关闭系统记录(&S)", true},
        {"mnuControl", "控制(&C)", true},
        {"mnuTest10S", "UPS自我测试10秒钟(&U)", true},
        {"mnuTestToLow", "UPS自我测试直至低电量(&L)", true},
        {"mnuCancelTest", "取消UPS自我测试(&C)", true},
        {"mnuShutDown", "关闭系统(&S)", true},
        {"mnuHelp", "关于(&A)", true},
        {"mnuInternet", "网上UPS(&W)...", false},
        {"mnuEmail", "联系我们(&M)...", false},
        {"mnuAbout", "关于(&A)...", true},
    };
    for (const Menu &m : menus) {
        ControlState s = caption(QString::fromUtf8(m.design));
        s.visible = m.visible;
        d.append({QLatin1String(m.name), s});
    }

    // State frame: caption / indicator pairs. The indicators start empty in
    // blue; the link indicator starts red, not connected.
    static constexpr std::array<std::pair<const char *, int>, 4> statePairs{
        {{"Label3", 67}, {"Label4", 70}, {"Label5", 73}, {"Label6", 76}}};
    static constexpr std::array<const char *, 4> indicators{"lblAc", "lblBatt", "lblBattIn",
                                                            "lblUps"};
    for (std::size_t i = 0; i < statePairs.size(); ++i) {
        d.append({QLatin1String(statePairs[i].first), chineseCaption(statePairs[i].second)});
        d.append({QLatin1String(indicators[i]), coloured(QString(), ColourBlue)});
    }
    d.append({QStringLiteral("Label8"), chineseCaption(79)});
    d.append({QStringLiteral("lblConnect"), coloured(stringTableEntry(1081), ColourRed)});

    // Bar view: row caption and value label per row; rows 4 and 5 are
    // temperature, then frequency.
    const QString viewTip = stringTableEntry(1112);
    d.append({QStringLiteral("picAPC"), withToolTip(ControlState{}, viewTip)});
    static constexpr std::array<const char *, 6> barValues{
        "lblApcAc", "lblApcOutput", "lblApcLoad", "lblApcBatt", "lblApcTemp", "lblApcFreq"};
    for (int row = 0; row < 6; ++row) {
        d.append({arrayName("lblApcCap", row), chineseCaption(106 + row)});
        d.append({QLatin1String(barValues[row]), coloured(QStringLiteral("0"), ColourBlue)});
    }

    // Meter view: face captions, then the number boxes.
    d.append({QStringLiteral("Image2"), withToolTip(ControlState{}, viewTip)});
    static constexpr std::array<int, 8> faceCaptions{102, 103, 104, 103, 98, 100, 101, 99};
    for (int i = 0; i < 8; ++i)
        d.append({arrayName("Label9", i), chineseCaption(faceCaptions[i])});
    for (int i = 0; i < 6; ++i)
        d.append({arrayName("Label2", i), coloured(QStringLiteral("0"), ColourWhite)});

    // Information frame.
    d.append({arrayName("Frame1", 0), chineseCaption(88)});
    for (int i = 0; i < 6; ++i)
        d.append({arrayName("Label1", i), chineseCaption(89 + i)});
    for (int i = 0; i < 6; ++i)
        d.append({arrayName("Label7", i), caption(QStringLiteral("UnKnown"))});

    // Warning strip and status bar.
    for (int i = 1; i <= 2; ++i)
        d.append({arrayName("lblAlert", i), hidden(coloured(QStringLiteral("    "), ColourRed))});
    for (const char *name : {"Label13", "Label14", "Label15"})
        d.append({QLatin1String(name), ControlState{}});
    d.append({QStringLiteral("Text3"), hidden(ControlState{})});
    return d;
}

} // namespace

void defineMainControls(ControlModel &controls)
{
    for (const Design &c : mainDesign())
        controls.define(c.first, c.second);
}

QStringList mainControlNames()
{
    QStringList names;
    for (const Design &c : mainDesign())
        names.append(c.first);
    return names;
}
