#include "app/MainWiring.h"

#include "app/MainController.h"
#include "ui/frmMain.h"

#include <QCoreApplication>
#include <QTimer>

void connectMainWindow(frmMain &window, MainController &controller)
{
    QObject::connect(&window, &frmMain::activated, &controller, &MainController::Form_Activate);
    QObject::connect(&window, &frmMain::commandChosen, &controller, &MainController::commandChosen);
    QObject::connect(&window, &frmMain::queryUnload, &controller, [&controller] {
        controller.Form_QueryUnload();
        // Owned windows may still be open; the run ends with the main window all the same.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    });
}
