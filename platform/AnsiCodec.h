#pragma once

#include <QByteArray>
#include <QString>

// Text files are stored in GBK (code page 936), the ANSI code page of a
// Simplified-Chinese Windows, so they move between platforms unchanged.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);

// False when this Qt cannot convert GBK; toAnsi and fromAnsi then fall back to
// Latin-1, which would garble every Chinese text the program reads or writes.
bool ansiCodecAvailable();

// The same answer, found by a short-lived child process when this one has a single thread: the
// ICU converter tables (about 1 MiB resident) are then loaded only once a text needs them, which
// ASCII-only text never does.
bool ansiCodecAvailableApart();
