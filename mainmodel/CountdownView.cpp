/*
 * Shows the countdown in Label13: each timeLeftShown signal runs showTimeLeft(), which writes the
 * line built by timeLeftText(), a loaded text, the number and a loaded unit, parted by spaces.
 */
#include "mainmodel/CountdownView.h"

#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "power/Countdown.h"

CountdownView::CountdownView(ControlModel &controls, const Countdown &countdown, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    connect(&countdown, &Countdown::timeLeftShown, this, &CountdownView::showTimeLeft);
}

void CountdownView::showTimeLeft(int seconds)
{
    m_controls.setText(MainControl::Label13, timeLeftText(seconds));
}

QString CountdownView::timeLeftText(int seconds)
{
    return LoadText(TextId::SystemWillShutdownAfter) + QLatin1Char(' ') + QString::number(seconds) +
           QLatin1Char(' ') + LoadText(TextId::Seconds);
}
