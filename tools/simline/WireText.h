#pragma once

#include <QByteArray>

// Bytes as one log line: printable ASCII as it is, \r \n \\ escaped, anything else \xHH.
QByteArray wireText(const QByteArray &bytes);
