/*
 * Gives the main window one factory for each of the three schedule menu entries. A factory makes a
 * new editor owned by the widget it receives, so registering builds no window.
 */
#include "ui/ScheduleEditors.h"

#include "mainmodel/MainControlNames.h"
#include "ui/frmMain.h"
#include "ui/frmSelfTest.h"
#include "ui/frmSpecial.h"
#include "ui/frmWeek.h"

void registerScheduleEditors(frmMain &window)
{
    namespace C = MainControl;
    window.registerOwnedWindow(C::mnuWeek, [](QWidget *owner) { return new frmWeek(owner); });
    window.registerOwnedWindow(C::mnuSpecial, [](QWidget *owner) { return new frmSpecial(owner); });
    window.registerOwnedWindow(C::mnuTestTimer,
                               [](QWidget *owner) { return new frmSelfTest(owner); });
}
