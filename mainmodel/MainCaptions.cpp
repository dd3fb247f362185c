/*
 * Walks a fixed table of control, text id and target property, and writes each LoadText result
 * into a ControlModel. The model signals only real changes, so a second run in the same language
 * notifies nothing that still shows its caption. The controls must be defined beforehand, since
 * the model does not accept writes to unknown names. The overload for the window's state passes on
 * its model.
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

// One row of the table. With toolTip set, the text goes to the tooltip and the control's own text
// is left alone, as for picAPC and Image2, which share text 112.
struct CaptionStep
{
    // A reference, so it must name a constant that outlives the static table, as those of
    // MainControl do; a temporary name would dangle.
    const ControlName &control;
    int textId;
    bool toolTip;
};

// The order matters: writing "lblConnect" fires the link indicator's change
// handler in the middle of the sequence.
const std::array<CaptionStep, 50> &captionSteps()
{
    // The size has to equal the number of rows: a reference member cannot be left out, so a short
    // list does not compile.
    static const std::array<CaptionStep, 50> steps{{
        {C::mnuSystem, 51, false},      {C::mnuSetup, 52, false},
        {C::mnuOnOrOffBeep, 53, false}, {C::mnuExit, 54, false},
        {C::mnuTimer, 55, false},       {C::mnuWeek, 56, false},
        {C::mnuSpecial, 57, false},     {C::mnuTestTimer, 58, false},
        {C::mnuControl, 59, false},     {C::mnuTest10S, 60, false},
        {C::mnuTestToLow, 61, false},   {C::mnuCancelTest, 62, false},
        {C::mnuShutDown, 63, false},    {C::mnuHelp, 64, false},
        {C::mnuInternet, 65, false},    {C::mnuAbout, 66, false},
        {C::mnuDateAnalyse, 95, false}, {C::mnuLog, 96, false},
        {C::mnuShutRec, 97, false},     {C::Label3, 67, false},
        {C::Label4, 70, false},         {C::Label5, 73, false},
        {C::Label6, 76, false},         {C::Label8, 79, false},
        {C::lblConnect, 81, false},     {C::Frame1[0], 88, false},
        {C::Label1[0], 89, false},      {C::Label1[1], 90, false},
        {C::Label1[2], 91, false},      {C::Label1[3], 92, false},
        {C::Label1[4], 93, false},      {C::Label1[5], 94, false},
        {C::Label9[4], 98, false},      {C::Label9[7], 99, false},
        {C::Label9[5], 100, false},     {C::Label9[6], 101, false},
        {C::Label9[0], 102, false},     {C::Label9[1], 103, false},
        {C::Label9[2], 104, false},     {C::Label9[3], 103, false},
        {C::mnuEmail, 105, false},      {C::lblApcCap[0], 106, false},
        {C::lblApcCap[1], 107, false},  {C::lblApcCap[2], 108, false},
        {C::lblApcCap[3], 109, false},  {C::lblApcCap[4], 110, false},
        {C::lblApcCap[5], 111, false},  {C::picAPC, 112, true},
        {C::Image2, 112, true},         {C::mnuDateRecord, 113, false},
    }};
    return steps;
}

} // namespace

void ApplyMainCaptions(ControlModel &controls)
{
    // Before the captions: a message box that a caption's change handler opens has the
    // language's buttons already.
    useQtStandardTexts(module1().LanguageOffset);
    // Directly connected handlers run inside the setText call. When "lblConnect" changes at the
    // 25th row, its handler sees the 24 earlier controls in the new language and Frame1(0) still
    // in the old.
    for (const CaptionStep &step : captionSteps()) {
        const ControlName &name = step.control;
        if (step.toolTip)
            controls.setToolTip(name, LoadText(step.textId));
        else
            controls.setText(name, LoadText(step.textId));
    }
}

void ApplyMainCaptions(MainState &window)
{
    ApplyMainCaptions(window.controls);
}
