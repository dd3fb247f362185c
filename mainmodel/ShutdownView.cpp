#include "mainmodel/ShutdownView.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "desktop/DesktopTexts.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "power/ShutdownSequence.h"

namespace {

QString refusedLine(const ShutdownSequence &shutdown)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(shutdown.retryInterval()).count();
    if (module1().LanguageOffset == 0)
        return QStringLiteral("Power-off refused: asked again every %1 s").arg(seconds);
    return QStringLiteral("关机被拒绝：每%1秒再次请求").arg(seconds);
}

namespace C = MainControl;

} // namespace

ShutdownView::ShutdownView(ControlModel &controls, const ShutdownSequence &shutdown,
                           QObject *parent)
    : QObject(parent), m_controls(controls), m_shutdown(shutdown)
{
    connect(&shutdown, &ShutdownSequence::phaseChanged, this, &ShutdownView::showRefusedCommands);
    // The tooltips follow a change of language (the captions are written again).
    connect(controls.textSignal(C::mnuExit), &ControlTextSignal::textChanged, this,
            &ShutdownView::showRefusedCommands);
    connect(&shutdown, &ShutdownSequence::savingShown, this, [&controls] {
        controls.setText(MainControl::Label13, LoadText(TextId::SavingFilesAndExiting));
    });
    // Again at each refused try: a lost link's "Ready" may have taken the line meanwhile.
    connect(&shutdown, &ShutdownSequence::finished, this, [&controls, &shutdown](bool poweredOff) {
        if (!poweredOff && shutdown.phase() == ShutdownPhase::Refused)
            controls.setText(MainControl::Label13, refusedLine(shutdown));
    });
}

void ShutdownView::showRefusedCommands()
{
    const ShutdownPhase phase = m_shutdown.phase();
    // As the controller refuses them: the UPS hears nothing but its switch-off, a second
    // shutdown never starts, and the run ends only through the power-off's answer.
    const struct
    {
        const ControlName &name;
        bool refused;
    } entries[] = {
        {C::mnuTest10S, upsSetAside(phase)},        {C::mnuTestToLow, upsSetAside(phase)},
        {C::mnuCancelTest, upsSetAside(phase)},     {C::mnuOnOrOffBeep, upsSetAside(phase)},
        {C::mnuSetup, upsSetAside(phase)},          {C::mnuShutDown, shutdownBegun(phase)},
        {C::mnuExit, m_shutdown.powerOffAwaited()},
    };
    const QString why = DesktopTexts::text(DesktopTexts::Id::RefusedWhileShuttingDown);
    for (const auto &e : entries) {
        m_controls.setEnabled(e.name, !e.refused);
        m_controls.setToolTip(e.name, e.refused ? why : QString());
    }
}
