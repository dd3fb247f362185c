#include "mainmodel/ShutdownView.h"

#include "common/Module1.h"
#include "common/StringTable.h"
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

} // namespace

ShutdownView::ShutdownView(ControlModel &controls, const ShutdownSequence &shutdown,
                           QObject *parent)
    : QObject(parent)
{
    connect(&shutdown, &ShutdownSequence::savingShown, this, [&controls] {
        controls.setText(MainControl::Label13, LoadText(TextId::SavingFilesAndExiting));
    });
    // Again at each refused try: a lost link's "Ready" may have taken the line meanwhile.
    connect(&shutdown, &ShutdownSequence::finished, this, [&controls, &shutdown](bool poweredOff) {
        if (!poweredOff && shutdown.phase() == ShutdownPhase::Refused)
            controls.setText(MainControl::Label13, refusedLine(shutdown));
    });
}
