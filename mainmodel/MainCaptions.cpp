/*
 * Walks a fixed table of control and text id pairs and writes each text, loaded in the current
 * language, to the control model. Qt's own button texts are switched first, then the captions
 * follow one by one. Handlers connected to a caption's change can run between two steps: writing
 * "mnuExit" makes ShutdownView set its menu tooltips anew. The table holds ids and no texts, so
 * another call after a change of language rewrites everything in it.
 */
#include "mainmodel/MainCaptions.h"

#include "common/Module1.h"
#include "common/QtStandardTexts.h"
#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

#include <array>

namespace {

namespace C = MainControl;

struct CaptionStep
{
    // Bound by reference, so an entry must name an object that lives as long as the table, which
    // stays until the program ends.
    const ControlName &control;
    TextId textId;
    // True for the two views picAPC and Image2, whose text is left alone: the id then goes to
    // setToolTip.
    bool toolTip;
};

// The order matters: writing "lblConnect" fires the link indicator's change
// handler in the middle of the sequence.
const std::array<CaptionStep, 50> &captionSteps()
{
    // The size must equal the number of entries: one too many does not compile, and one too few
    // would leave a reference unbound, which does not compile either.
    static const std::array<CaptionStep, 50> steps{{
        {C::mnuSystem, TextId::MenuSystem, false},
        {C::mnuSetup, TextId::MenuConfigure, false},
        {C::mnuOnOrOffBeep, TextId::MenuToggleBeep, false},
        {C::mnuExit, TextId::MenuExit, false},
        {C::mnuTimer, TextId::MenuSchedule, false},
        {C::mnuWeek, TextId::MenuWeeklySetting, false},
        {C::mnuSpecial, TextId::MenuSpecialSetting, false},
        {C::mnuTestTimer, TextId::MenuSelfTestToLowSetting, false},
        {C::mnuControl, TextId::MenuControl, false},
        {C::mnuTest10S, TextId::MenuSelfTest10Seconds, false},
        {C::mnuTestToLow, TextId::MenuSelfTestTillBattLow, false},
        {C::mnuCancelTest, TextId::MenuCancelSelfTest, false},
        {C::mnuShutDown, TextId::MenuShutDown, false},
        {C::mnuHelp, TextId::MenuAbout, false},
        {C::mnuInternet, TextId::MenuWebPage, false},
        {C::mnuAbout, TextId::MenuAboutItem, false},
        {C::mnuDateAnalyse, TextId::MenuAnalysis, false},
        {C::mnuLog, TextId::MenuLogFile, false},
        {C::mnuShutRec, TextId::MenuShutdownInfo, false},
        {C::Label3, TextId::CaptionAc, false},
        {C::Label4, TextId::CaptionBatt, false},
        {C::Label5, TextId::CaptionBattConn, false},
        {C::Label6, TextId::CaptionUps, false},
        {C::Label8, TextId::CaptionConn, false},
        {C::lblConnect, TextId::CaptionNoConn, false},
        {C::Frame1[0], TextId::UpsInformation, false},
        {C::Label1[0], TextId::BattNum, false},
        {C::Label1[1], TextId::UpsModel, false},
        {C::Label1[2], TextId::Version, false},
        {C::Label1[3], TextId::RatingVolt, false},
        {C::Label1[4], TextId::RatingPower, false},
        {C::Label1[5], TextId::BattVolt, false},
        {C::Label9[4], TextId::MeterLoadPercent, false},
        {C::Label9[7], TextId::MeterBattPercent, false},
        {C::Label9[5], TextId::MeterFreq, false},
        {C::Label9[6], TextId::MeterTemp, false},
        {C::Label9[0], TextId::MeterInput, false},
        {C::Label9[1], TextId::MeterVolts, false},
        {C::Label9[2], TextId::MeterOutput, false},
        {C::Label9[3], TextId::MeterVolts, false},
        {C::mnuEmail, TextId::MenuMailToUs, false},
        {C::lblApcCap[0], TextId::BarInput, false},
        {C::lblApcCap[1], TextId::BarOutput, false},
        {C::lblApcCap[2], TextId::BarLoad, false},
        {C::lblApcCap[3], TextId::BarBatt, false},
        {C::lblApcCap[4], TextId::BarTemp, false},
        {C::lblApcCap[5], TextId::BarFreq, false},
        {C::picAPC, TextId::DoubleClickToSwitch, true},
        {C::Image2, TextId::DoubleClickToSwitch, true},
        {C::mnuDateRecord, TextId::MenuEventDay, false},
    }};
    return steps;
}

} // namespace

// Texts outside the table, such as the state labels, the status line and the port line, stay in
// the old language until their own writers run again.
void ApplyMainCaptions(ControlModel &controls)
{
    // Before the captions: a message box that a caption's change handler opens has the
    // language's buttons already.
    useQtStandardTexts(module1().LanguageOffset);
    for (const CaptionStep &step : captionSteps()) {
        const ControlName &name = step.control;
        if (step.toolTip)
            controls.setToolTip(name, LoadText(step.textId));
        else
            controls.setText(name, LoadText(step.textId));
    }
}

// Writes to the window's controls and leaves its needles and PortIndex alone.
void ApplyMainCaptions(MainState &window)
{
    ApplyMainCaptions(window.controls);
}
