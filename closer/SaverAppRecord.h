#pragma once

#include "closer/TopLevelWindow.h"

#include <QList>
#include <QString>
#include <QStringList>

// The record of the applications closed at this shutdown, in SaverApp.INI, as the
// application-closer list reads it:
//
//   [Main]  ShowMsg=1 (0 when nothing was closed or left open), AppNumber=n,
//           App0..App<n-1>=<name>, OpenNumber=k, Open0..Open<k-1>=<name>
//   [<name>]  Title=<window title>, FileNumber=0
//
// The Open keys name the windows asked to close that were still open when the wait ended, so
// that the list can show whose unsaved work may have been lost.
//
// Which files an application saved cannot be known from outside it, so FileNumber is always
// 0; File<i> keys left by an earlier record stay in the file but are no longer counted.
namespace SaverAppRecord {

inline const QString kFileName = QStringLiteral("SaverApp.INI");

// A section name per window: the window's class made safe for a section header, unique
// without regard to case and never "Main".
QStringList sectionNames(const QList<TopLevelWindow> &windows);

// The title as it can be stored: line breaks become blanks, characters the code page lacks '?'.
QString storableTitle(const QString &title);

// Writes the record; false when a value could not be written.
bool write(const QList<TopLevelWindow> &closed, const QList<TopLevelWindow> &stillOpen = {},
           const QString &fileName = kFileName);

} // namespace SaverAppRecord
