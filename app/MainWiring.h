#pragma once

class frmMain;
class MainController;

// Connects the main window's events to its controller's handlers.
void connectMainWindow(frmMain &window, MainController &controller);
