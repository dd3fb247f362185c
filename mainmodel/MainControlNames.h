#pragma once

#include "mainmodel/ControlName.h"

#include <QList>

// Every named control of the main window that the model holds: the one place
// their names are spelt. The logic, the captions, the status query, the views
// and the widgets' object names all use these.
namespace MainControl {

inline const ControlName frmMain{"frmMain"};

// Menus, in the menu bar's order.
inline const ControlName mnuSystem{"mnuSystem"};
inline const ControlName mnuSetup{"mnuSetup"};
inline const ControlName mnuOnOrOffBeep{"mnuOnOrOffBeep"};
inline const ControlName mnuExit{"mnuExit"};
inline const ControlName mnuTimer{"mnuTimer"};
inline const ControlName mnuWeek{"mnuWeek"};
inline const ControlName mnuSpecial{"mnuSpecial"};
inline const ControlName mnuTestTimer{"mnuTestTimer"};
inline const ControlName mnuDateAnalyse{"mnuDateAnalyse"};
inline const ControlName mnuLog{"mnuLog"};
inline const ControlName mnuDateRecord{"mnuDateRecord"};
inline const ControlName mnuShutRec{"mnuShutRec"};
inline const ControlName mnuControl{"mnuControl"};
inline const ControlName mnuTest10S{"mnuTest10S"};
inline const ControlName mnuTestToLow{"mnuTestToLow"};
inline const ControlName mnuCancelTest{"mnuCancelTest"};
inline const ControlName mnuShutDown{"mnuShutDown"};
inline const ControlName mnuHelp{"mnuHelp"};
inline const ControlName mnuInternet{"mnuInternet"};
inline const ControlName mnuEmail{"mnuEmail"};
inline const ControlName mnuAbout{"mnuAbout"};

// State frame: a caption before each indicator.
inline const ControlName Label3{"Label3"};
inline const ControlName lblAc{"lblAc"};
inline const ControlName Label4{"Label4"};
inline const ControlName lblBatt{"lblBatt"};
inline const ControlName Label5{"Label5"};
inline const ControlName lblBattIn{"lblBattIn"};
inline const ControlName Label6{"Label6"};
inline const ControlName lblUps{"lblUps"};
inline const ControlName Label8{"Label8"};
inline const ControlName lblConnect{"lblConnect"};

// Bar view: row captions and the value labels, rows 4 and 5 being temperature
// and then frequency.
inline const ControlName picAPC{"picAPC"};
inline const ControlArray<0, 5> lblApcCap{"lblApcCap"};
inline const ControlName lblApcAc{"lblApcAc"};
inline const ControlName lblApcOutput{"lblApcOutput"};
inline const ControlName lblApcLoad{"lblApcLoad"};
inline const ControlName lblApcBatt{"lblApcBatt"};
inline const ControlName lblApcTemp{"lblApcTemp"};
inline const ControlName lblApcFreq{"lblApcFreq"};

// Meter view: face captions and the six value texts, in measurement order
// (input, output, load, battery, frequency, temperature).
inline const ControlName Image2{"Image2"};
inline const ControlArray<0, 7> Label9{"Label9"};
inline const ControlArray<0, 5> Label2{"Label2"};

// Information frame.
inline const ControlArray<0, 0> Frame1{"Frame1"};
inline const ControlArray<0, 5> Label1{"Label1"};
inline const ControlArray<0, 5> Label7{"Label7"};

// Warning strip, status bar and the receive buffer's hidden mirror.
inline const ControlArray<1, 2> lblAlert{"lblAlert"};
inline const ControlName Label13{"Label13"};
inline const ControlName Label14{"Label14"};
inline const ControlName Label15{"Label15"};
inline const ControlName Text3{"Text3"};

} // namespace MainControl
