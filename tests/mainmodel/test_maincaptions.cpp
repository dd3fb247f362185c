/*
 * Checks the main window's captions in English and Chinese against a single table, kCaptions. The
 * language comes from the global module1().LanguageOffset, which a test sets before it applies the
 * captions and cleanup() puts back to 0. The table gives both the text expected in each control
 * and the order expected of the change signals, which TextChanges records by control name. That
 * order is checked on controls without text, where each caption is a change, and on the designed
 * window, where just the differing ones are. The last test looks at the design by itself, with no
 * captions applied.
 */
#include "common/Module1.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControls.h"
#include "mainmodel/MainState.h"

#include <QSignalSpy>
#include <QtTest>

#include "mainmodel/MainControlNames.h"
#include <cstdint>

namespace C = MainControl;

namespace {

struct Caption
{
    // The name as ControlName takes it; an element of a control array has its index in brackets,
    // as in "Label1(0)".
    const char *control;
    const char *english;
    const char *chinese;
};

// The captions in the order the main window receives them; the two tooltips
// (steps 48 and 49) come between "lblApcCap(5)" and "mnuDateRecord".
const Caption kCaptions[] = {
    {"mnuSystem", "&System", "系统(&S)"},
    {"mnuSetup", "&Configure", "系统设置(&C)"},
    {"mnuOnOrOffBeep", "Toggle &Beep", "蜂鸣声开/关(&B)"},
    {"mnuExit", "&Exit", "离开Monitor(&E)"},
    {"mnuTimer", "Sche&Dule", "定时设定(&D)"},
    {"mnuWeek", "&Weekly setting", "一周设定(&W)"},
    {"mnuSpecial", "&Special setting", "特别日设定(&S)"},
    {"mnuTestTimer", "&UPS SelfTestToLow setting", "UPS自测至低电量设定(&U)"},
    {"mnuControl", "&Control", "控制(&C)"},
    {"mnuTest10S", "&UPS Selftest 10 sec.", "UPS自我测试10秒钟(&U)"},
    {"mnuTestToLow", "UPS Selftest till Batt. &Low", "UPS自我测试直至低电量(&L)"},
    {"mnuCancelTest", "&Cancel UPS Selftest", "取消UPS自我测试(&C)"},
    {"mnuShutDown", "&ShutDown...", "关闭系统(&S)..."},
    {"mnuHelp", "&About", "关于(&A)"},
    {"mnuInternet", "&Web Page", "网上Orvel(&W)..."},
    {"mnuAbout", "&About...", "关于(&A)..."},
    {"mnuDateAnalyse", "A&Nalysis", "数据分析(&N)"},
    {"mnuLog", "&Log File", "事件记录(&L)"},
    {"mnuShutRec", "&Shutdown Info", "关闭系统记录(&S)"},
    {"Label3", "AC:", "市电:"},
    {"Label4", "Batt:", "电池:"},
    {"Label5", "BattConn", "电池接入:"},
    {"Label6", "UPS:", "UPS:"},
    {"Label8", "Conn:", "连接:"},
    {"lblConnect", "No Conn", "未连接"},
    {"Frame1(0)", "UPS Information", "UPS基本信息"},
    {"Label1(0)", "Batt Num:", "电池数量:"},
    {"Label1(1)", "UPS Model:", "机    型:"},
    {"Label1(2)", "Version:", "版    本:"},
    {"Label1(3)", "Rating Volt:", "额定电压:"},
    {"Label1(4)", "Rating Power:", "额定功率:"},
    {"Label1(5)", "Batt Volt:", "额定电池压:"},
    {"Label9(4)", "Load(%)", "负载(%)"},
    {"Label9(7)", "Batt(%)", "电池(%)"},
    {"Label9(5)", "Freq.", "频率"},
    {"Label9(6)", "Temp.", "温度"},
    {"Label9(0)", "Input", "输入"},
    {"Label9(1)", "(V)", "电压(V)"},
    {"Label9(2)", "Output", "输出"},
    {"Label9(3)", "(V)", "电压(V)"},
    {"mnuEmail", "&Mail to us...", "联系我们(&M)"},
    {"lblApcCap(0)", "Input", "输入电压"},
    {"lblApcCap(1)", "Output", "输出电压"},
    {"lblApcCap(2)", "Load", "工作负载"},
    {"lblApcCap(3)", "Batt.", "电    池"},
    {"lblApcCap(4)", "Temp.", "机内温度"},
    {"lblApcCap(5)", "Freq.", "输入频率"},
    {"mnuDateRecord", "Event &Day", "日历史记录(&D)"},
};

// Offset 0 means English, and any other value gives the Chinese text.
QString expectedText(const Caption &c, int offset)
{
    return offset == 0 ? QString::fromUtf8(c.english) : QString::fromUtf8(c.chinese);
}

// The order in which control texts change, by name.
struct TextChanges
{
    // Connects to the controls that exist at this moment, so it is created after they are defined
    // and after any preparing setText(), and before the captions are applied. The lambdas hold
    // this, so the object must stay in place while texts change.
    explicit TextChanges(ControlModel &controls)
    {
        for (const ControlName &name : controls.names())
            QObject::connect(controls.textSignal(name), &ControlTextSignal::textChanged,
                             [this, name] { order.append(name.toString()); });
    }
    QStringList order;
};

} // namespace

class TestMainCaptions : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row, a failed one too, so that the Chinese row does not leave its
    // language to the next test.
    void cleanup() { module1().LanguageOffset = 0; }

    void language_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("English") << 0;
        QTest::newRow("Chinese") << 1000;
    }

    // From controls that hold nothing yet, every caption changes, so the
    // change signals show the whole order.
    void captionsInOrder_data() { language_data(); }
    void captionsInOrder()
    {
        QFETCH(int, offset);
        module1().LanguageOffset = static_cast<int16_t>(offset);
        ControlModel controls;
        // An empty state for each name: no caption in the table is empty, so each one differs from
        // what its control holds and fires.
        for (const ControlName &name : mainControlNames())
            controls.define(name, ControlState{});
        TextChanges changes(controls);
        ApplyMainCaptions(controls);

        QStringList expectedOrder;
        for (const Caption &c : kCaptions) {
            expectedOrder.append(QString::fromUtf8(c.control));
            QCOMPARE(controls.text(ControlName(c.control)), expectedText(c, offset));
        }
        // The lists are compared whole, so a caption set twice, left out or missing from the table
        // fails here even if the final texts are right.
        QCOMPARE(changes.order, expectedOrder);

        const QString tip = offset == 0 ? QStringLiteral("Dbl_Click To Switch Interface")
                                        : QString::fromUtf8("双击鼠标可以切换界面");
        // Tooltips do not show in the recorded order, so they are checked by themselves.
        QCOMPARE(controls.toolTip(C::picAPC), tip);
        QCOMPARE(controls.toolTip(C::Image2), tip);
        // The tip must not have been written as the control's text by mistake.
        QVERIFY(controls.text(C::picAPC).isEmpty());
    }

    // On the designed window only the captions that differ from the design
    // fire; a connected link indicator is reset to "not connected".
    void designedWindow_data() { language_data(); }
    void designedWindow()
    {
        QFETCH(int, offset);
        module1().LanguageOffset = static_cast<int16_t>(offset);
        MainState window;
        // The design already says "未连接", the Chinese caption. Without this change the Chinese row
        // would see no signal from lblConnect.
        window.controls.setText(C::lblConnect, QString::fromUtf8("已连接"));
        window.controls.setColour(C::lblConnect, ColourBlue);

        // Read after the link was made to look connected and before the captions are applied: this
        // is what decides which of them count as a change.
        QHash<QString, QString> before;
        for (const ControlName &name : window.controls.names())
            before.insert(name.toString(), window.controls.text(name));

        TextChanges changes(window.controls);
        ApplyMainCaptions(window);

        QStringList expectedOrder;
        for (const Caption &c : kCaptions) {
            const QString name = QString::fromUtf8(c.control);
            QVERIFY2(before.contains(name), qPrintable(name)); // defined by the design
            // In Chinese, mnuWeek goes from "一周设定(&W)..." in the design to "一周设定(&W)" and is
            // expected, while a control that already holds its caption is skipped.
            if (before.value(name) != expectedText(c, offset))
                expectedOrder.append(name);
            QCOMPARE(window.controls.text(ControlName(name)), expectedText(c, offset));
        }
        QCOMPARE(changes.order, expectedOrder);
        QVERIFY(expectedOrder.contains(C::lblConnect.toString()));
        // Captions leave everything else of the design alone.
        QVERIFY(!window.controls.visible(C::mnuInternet));
        QVERIFY(!window.controls.visible(C::mnuEmail));
        // The text goes back to "not connected" but the blue set above stays: captions write
        // texts, not colours.
        QCOMPARE(window.controls.colour(C::lblConnect), ColourBlue);
        QCOMPARE(window.controls.text(C::frmMain), QStringLiteral("Kestrel Monitor"));
    }

    void designState()
    {
        ControlModel controls;
        // Defines the controls without a MainState around them, so the values below are the
        // design's alone.
        defineMainControls(controls);

        QCOMPARE(controls.text(C::lblConnect), QString::fromUtf8("未连接"));
        QCOMPARE(controls.colour(C::lblConnect), ColourRed);
        for (const ControlName *indicator : {&C::lblAc, &C::lblBatt, &C::lblBattIn, &C::lblUps}) {
            QVERIFY(controls.text(*indicator).isEmpty());
            QCOMPARE(controls.colour(*indicator), ColourBlue);
        }
        // Both arrays run from 0 to 5: the readings start as "0" and the information fields as
        // "UnKnown".
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(controls.text(C::Label2[i]), QStringLiteral("0"));
            QCOMPARE(controls.text(C::Label7[i]), QStringLiteral("UnKnown"));
        }
        for (const ControlName *bar : {&C::lblApcAc, &C::lblApcOutput, &C::lblApcLoad,
                                       &C::lblApcBatt, &C::lblApcFreq, &C::lblApcTemp})
            QCOMPARE(controls.text(*bar), QStringLiteral("0"));
        // The alerts are numbered from 1, unlike the arrays above.
        for (int i = 1; i <= 2; ++i) {
            const ControlName &alert = C::lblAlert[i];
            // Four spaces, not an empty text, so a check with isEmpty() would not hold for an
            // alert.
            QCOMPARE(controls.text(alert), QStringLiteral("    "));
            QCOMPARE(controls.colour(alert), ColourRed);
            QVERIFY(!controls.visible(alert));
        }
        QVERIFY(!controls.visible(C::Text3));
        QVERIFY(controls.visible(C::picAPC));
        // Menu design captions are the window's own, not the table's.
        QCOMPARE(controls.text(C::mnuWeek), QString::fromUtf8("一周设定(&W)..."));
        QCOMPARE(controls.text(C::mnuInternet), QString::fromUtf8("网上UPS(&W)..."));
        for (const ControlName *status : {&C::Label13, &C::Label14, &C::Label15})
            QVERIFY(controls.text(*status).isEmpty());
    }
};

// The models work without widgets, so no display is needed.
QTEST_GUILESS_MAIN(TestMainCaptions)
#include "test_maincaptions.moc"
