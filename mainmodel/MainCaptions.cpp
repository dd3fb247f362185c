#include "mainmodel/MainCaptions.h"

#include "mainmodel/ControlModel.h"
#include "mainmodel/MainState.h"
#include "common/StringTable.h"

#include <iterator>

namespace {

struct CaptionStep
{
    const char *control;
    int textId;
    bool toolTip;
};

// The order matters: writing "lblConnect" fires the link indicator's change
// handler in the middle of the sequence.
constexpr CaptionStep kSteps[] = {
    {"mnuSystem", 51, false},     {"mnuSetup", 52, false},       {"mnuOnOrOffBeep", 53, false},
    {"mnuExit", 54, false},       {"mnuTimer", 55, false},       {"mnuWeek", 56, false},
    {"mnuSpecial", 57, false},    {"mnuTestTimer", 58, false},   {"mnuControl", 59, false},
    {"mnuTest10S", 60, false},    {"mnuTestToLow", 61, false},   {"mnuCancelTest", 62, false},
    {"mnuShutDown", 63, false},   {"mnuHelp", 64, false},        {"mnuInternet", 65, false},
    {"mnuAbout", 66, false},      {"mnuDateAnalyse", 95, false}, {"mnuLog", 96, false},
    {"mnuShutRec", 97, false},    {"Label3", 67, false},         {"Label4", 70, false},
    {"Label5", 73, false},        {"Label6", 76, false},         {"Label8", 79, false},
    {"lblConnect", 81, false},    {"Frame1(0)", 88, false},      {"Label1(0)", 89, false},
    {"Label1(1)", 90, false},     {"Label1(2)", 91, false},      {"Label1(3)", 92, false},
    {"Label1(4)", 93, false},     {"Label1(5)", 94, false},      {"Label9(4)", 98, false},
    {"Label9(7)", 99, false},     {"Label9(5)", 100, false},     {"Label9(6)", 101, false},
    {"Label9(0)", 102, false},    {"Label9(1)", 103, false},     {"Label9(2)", 104, false},
    {"Label9(3)", 103, false},    {"mnuEmail", 105, false},      {"lblApcCap(0)", 106, false},
    {"lblApcCap(1)", 107, false}, {"lblApcCap(2)", 108, false},  {"lblApcCap(3)", 109, false},
    {"lblApcCap(4)", 110, false}, {"lblApcCap(5)", 111, false},  {"picAPC", 112, true},
    {"Image2", 112, true},        {"mnuDateRecord", 113, false},
};
static_assert(std::size(kSteps) == 50);

} // namespace

void ApplyMainCaptions(ControlModel &controls)
{
    for (const CaptionStep &step : kSteps) {
        const QString name = QLatin1String(step.control);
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
