#pragma once

#include <QList>
#include <QString>

// One application window that the application closer shut at the last shutdown.
struct ClosedApplication
{
    QString name;  // also the name of the application's own section
    QString title; // the title of its window, as listed
};

// What SaverApp.INI holds about the last shutdown, as far as the closer list shows it.
struct CloserRecord
{
    bool showMsg = false;                  // there is a record the user has not seen
    QList<ClosedApplication> applications; // in file order; empty unless showMsg
};
