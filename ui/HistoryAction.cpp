/*
 * Builds the menu action that opens or brings forward a single window through createHistoryWindow,
 * and refreshes its caption.
 */
#include "ui/HistoryAction.h"

#include "desktop/DesktopTexts.h"
#include "ui/HistoryWindowLoader.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <memory>

QAction *createHistoryAction(QWidget *owner, std::function<void()> writePending)
{
    auto *action = new QAction(DesktopTexts::text(DesktopTexts::Id::HistoryMenu), owner);
    action->setObjectName(QStringLiteral("mnuHistory"));
    // Shared by all runs of the handler. The QPointer is null before the first opening, after a
    // failed one and once the window is destroyed, so each of these leads to a new attempt.
    auto window = std::make_shared<QPointer<QWidget>>();
    QObject::connect(action, &QAction::triggered, owner, [owner, window, writePending] {
        if (!*window) {
            *window = createHistoryWindow(owner, writePending);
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
