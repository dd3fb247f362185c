/*
 * Makes the menu entry that opens the History window on demand, and asks for the battery facts
 * only when a window is created.
 */
#include "ui/HistoryAction.h"

#include "desktop/DesktopTexts.h"
#include "ui/HistoryWindowLoader.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <memory>

QAction *createHistoryAction(QWidget *owner, std::function<void()> writePending,
                             std::function<BatteryConfig()> battery)
{
    auto *action = new QAction(DesktopTexts::text(DesktopTexts::Id::HistoryMenu), owner);
    action->setObjectName(QStringLiteral("mnuHistory"));
    // Shared by the handler's copies. The QPointer turns null when the window is destroyed, and
    // stays null if creation failed, so the next trigger tries again; a window merely hidden is
    // shown once more.
    auto window = std::make_shared<QPointer<QWidget>>();
    QObject::connect(action, &QAction::triggered, owner, [owner, window, writePending, battery] {
        if (!*window) {
            *window =
                createHistoryWindow(owner, writePending, battery ? battery() : BatteryConfig{});
            if (*window)
                (*window)->show();
        } else {
            (*window)->show();
            (*window)->raise();
            (*window)->activateWindow();
        }
    });
    return action;
}

void retranslateHistoryAction(QAction *action)
{
    action->setText(DesktopTexts::text(DesktopTexts::Id::HistoryMenu));
}
