#pragma once

#include "history/HistoryReader.h"

#include <QByteArray>

#include <vector>

// The points as CSV: a header line, then one line per point with from <= time < to:
// the local time as yyyy-MM-dd HH:mm:ss, and minimum, mean and maximum of each
// quantity with "." as the decimal point; a missing reading is an empty field. Lines
// end in CR LF, as spreadsheet programs expect.
QByteArray historyCsv(const std::vector<HistoryPoint> &points, qint64 from, qint64 to);
