#include "mainmodel/MainState.h"

#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainControls.h"

namespace C = MainControl;

MainState::MainState()
{
    defineMainControls(controls);
    // The bar rows show temperature above frequency, the reverse of the measurement indices.
    const std::array<const ControlName *, 6> barOfMeasurement{&C::lblApcAc,   &C::lblApcOutput,
                                                              &C::lblApcLoad, &C::lblApcBatt,
                                                              &C::lblApcFreq, &C::lblApcTemp};
    for (size_t index = 0; index < m_barCopies.size(); ++index)
        m_barCopies[index] = {controls.indexOf(C::Label2[int(index)]),
                              controls.indexOf(*barOfMeasurement[index])};
    // Any change of a value text rewrites all six bar labels, in measurement order.
    for (const ControlName &value : C::Label2)
        QObject::connect(controls.textSignal(value), &ControlTextSignal::textChanged, &controls,
                         [this] { copyValuesToBars(); });
}

void MainState::resetToDesign()
{
    defineMainControls(controls);
    needles.resetToDesign();
    PortIndex = 0;
}

void MainState::copyValuesToBars()
{
    // Runs six times a reply, each time over all six: by position, not by name.
    for (const auto &[value, bar] : m_barCopies)
        controls.setTextAt(bar, controls.textAt(value));
}
