// The entry point of the History window's module (built into it alone).
#include "common/Module1.h"
#include "ui/HistoryWindowModule.h"
#include "ui/frmHistory.h"

extern "C" Q_DECL_EXPORT QWidget *kestrelCreateHistoryWindow(const HistoryWindowSetup &setup)
{
    // The module's own copy of the shared state: the window's texts follow the program's
    // language as it is when the window opens.
    module1().LanguageOffset = setup.languageOffset;
    auto *window = new frmHistory(setup.databasePath, setup.logPath, *setup.clock, setup.owner,
                                  setup.writePending);
    window->setBatteryFacts(setup.battery, setup.typedBatterySeconds);
    return window;
}
