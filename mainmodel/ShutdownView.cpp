#include "mainmodel/ShutdownView.h"

#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "power/ShutdownSequence.h"

ShutdownView::ShutdownView(ControlModel &controls, const ShutdownSequence &shutdown,
                           QObject *parent)
    : QObject(parent)
{
    connect(&shutdown, &ShutdownSequence::savingShown, this, [&controls] {
        controls.setText(MainControl::Label13, LoadText(TextId::SavingFilesAndExiting));
    });
}
