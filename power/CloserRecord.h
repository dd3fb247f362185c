#pragma once

#include <QList>
#include <QString>

// One application window that the application closer shut at the last shutdown, or asked to
// close and found still open when its wait ended.
struct ClosedApplication
{
    QString name;  // also the name of the application's own section
    QString title; // the title of its window, as listed
    bool stillOpen = false;
};

// What SaverApp.INI holds about the last shutdown, as far as the closer list shows it.
struct CloserRecord
{
    bool showMsg = false; // there is a record the user has not seen
    // In file order, those closed first, then those still open; empty unless showMsg.
    QList<ClosedApplication> applications;
};
