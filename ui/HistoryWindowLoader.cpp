/*
 * Opens the History window through a function looked up in a separately loaded library. The
 * library is loaded and its function resolved first; then the running program's paths, settings
 * and clock are gathered into one struct and handed over. A failure on the way ends in a message
 * box and a null window.
 */
#include "ui/HistoryWindowLoader.h"

#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "desktop/DesktopTexts.h"
#include "history/HistoryDatabase.h"
#include "platform/Clock.h"
#include "ui/HistoryWindowModule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace {

// Loaded once and kept: windows made from it may be open at any time.
CreateHistoryWindowFunction loadModule(QString *error)
{
    static QLibrary module;
    // Set only on success, so a failed attempt is repeated at the next call, while later calls
    // after a success return at once.
    static CreateHistoryWindowFunction create = nullptr;
    if (create)
        return create;
    module.setFileName(QCoreApplication::applicationDirPath() + u'/' +
                       QLatin1String(HistoryWindowModule::fileName));
    if (!module.load()) {
        *error = module.errorString();
        return nullptr;
    }
    // The cast checks nothing: the exported function must keep exactly the signature of
    // CreateHistoryWindowFunction.
    create = reinterpret_cast<CreateHistoryWindowFunction>(
        module.resolve(HistoryWindowModule::createSymbol));
    if (!create)
        *error = module.errorString();
    return create;
}

} // namespace

QWidget *createHistoryWindow(QWidget *owner, std::function<void()> writePending,
                             const BatteryConfig &battery)
{
    QString error;
    const CreateHistoryWindowFunction create = loadModule(&error);
    if (!create) {
        QMessageBox::warning(owner, LoadText(TextId::Warning),
                             DesktopTexts::text(DesktopTexts::Id::HistoryUnavailable).arg(error));
        return nullptr;
    }
    HistoryWindowSetup setup;
    setup.databasePath = programFile(HistoryDatabase::fileName());
    setup.logPath = programFile(QStringLiteral("System.log"));
    setup.languageOffset = module1().LanguageOffset;
    // Minutes and seconds are stored apart and joined here: 5 and 30 give 330.
    setup.typedBatterySeconds = module1().Settings[SettingsRecord::BattLifeMin] * 60 +
                                module1().Settings[SettingsRecord::BattLifeSec];
    setup.battery = battery;
    setup.clock = &wallClock();
    setup.owner = owner;
    setup.writePending = std::move(writePending);
    return create(setup);
}
