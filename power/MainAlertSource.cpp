#include "power/MainAlertSource.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"

MainAlertSource::MainAlertSource(const ControlModel &mainControls) : m_controls(mainControls) {}

int MainAlertSource::countdownSeconds() const
{
    return module1().CountdownSeconds;
}

bool MainAlertSource::mainsNormal() const
{
    // Looked up at every tick: the language can change while the alert is open.
    return m_controls.text(MainControl::lblAc) == LoadText(TextId::Normal);
}
