#pragma once

class frmMain;

// Connects the menu entries mnuWeek, mnuSpecial and mnuTestTimer to their schedule editors.
void registerScheduleEditors(frmMain &window);
