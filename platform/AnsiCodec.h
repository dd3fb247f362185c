#pragma once

#include <QByteArray>
#include <QString>

// Text files are stored in GBK (code page 936), the ANSI code page of a
// Simplified-Chinese Windows, so they move between platforms unchanged.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);
