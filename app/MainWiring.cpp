#include "app/MainWiring.h"

#include "app/MainController.h"
#include "ui/CenterForm.h"
#include "ui/frmMain.h"

void connectMainWindow(frmMain &window, MainController &controller)
{
    QObject::connect(&window, &frmMain::activated, &controller, &MainController::Form_Activate);
    QObject::connect(&window, &frmMain::commandChosen, &controller, &MainController::commandChosen);
    // Owned windows may still be open; the run ends with the main window all the same.
    QObject::connect(&window, &frmMain::queryUnload, &controller, &MainController::closeWindow);
    QObject::connect(&controller, &MainController::centerFormRequested, &window,
                     [&window] { CenterForm(&window); });
}
