#pragma once

#include <QFont>

// The main window's fonts: a CJK face so Chinese captions never render as boxes.
// 12 pt is the window's default; captions of small controls use 9 pt.
QFont mainFont();
QFont smallFont();
QFont fontOfSize(qreal points);
QString mainFontFamily();
// For unit labels: the CJK face's "℃" has no outline and draws nothing, so a
// face that draws it comes first.
QFont unitFont(qreal points);
