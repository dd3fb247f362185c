/*
 * Shows the power flags by two paths. Each update signal rewrites the four labels at once, while
 * the warning line waits for the poll's call and reads the flags kept in PowerState. The line can
 * therefore be redrawn without a new reply.
 */
#include "mainmodel/PowerStateView.h"

#include "common/Colours.h"
#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

namespace {

namespace C = MainControl;

void showLabel(ControlModel &c, const ControlName &label, bool failed, TextId failedText,
               TextId normalText)
{
    c.setText(label, LoadText(failed ? failedText : normalText));
    c.setColour(label, failed ? ColourRed : ColourBlue);
}

} // namespace

PowerStateView::PowerStateView(MainState &state, const PowerState &power, QObject *parent)
    : QObject(parent), m_state(state), m_power(power)
{
    connect(&power, &PowerState::updated, this, &PowerStateView::show);
}

void PowerStateView::show(const PowerFlags &flags)
{
    ControlModel &c = m_state.controls;
    showLabel(c, C::lblAc, flags.mainsFailed, TextId::Fail, TextId::Normal);
    // While mains has failed, the status line keeps what others wrote there.
    if (!flags.mainsFailed)
        c.setText(C::Label13, LoadText(TextId::Ready));
    showLabel(c, C::lblBatt, flags.batteryLow, TextId::Low, TextId::Normal);
    showLabel(c, C::lblBattIn, flags.bypass, TextId::ByPass, TextId::OnLine);
    showLabel(c, C::lblUps, flags.upsFailed, TextId::Fail, TextId::Normal);
}

void PowerStateView::refreshWarningLine1()
{
    // The state of the last decoded reply, which a lost link leaves standing.
    ControlModel &c = m_state.controls;
    const ControlName &line = C::lblAlert[1];
    // Bypass comes first: with both flags set, only its warning shows. Loading the text at each
    // poll also brings in a new language.
    if (m_power.flags().bypass) {
        c.setText(line, LoadText(TextId::WarningByPass));
        c.setVisible(line, true);
    } else if (m_power.flags().mainsFailed) {
        c.setVisible(line, true);
        c.setText(line, LoadText(TextId::WarningAcFail));
    } else {
        c.setVisible(line, false);
    }
}
