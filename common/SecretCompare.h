#pragma once

#include <QByteArrayView>

#include <algorithm>

// Equal secrets, in a time that depends on their lengths only.
inline bool sameSecret(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0U : 1U;
    for (qsizetype i = 0; i < n; ++i) {
        const auto ca = uchar(i < a.size() ? a[i] : 0);
        const auto cb = uchar(i < b.size() ? b[i] : 0);
        diff |= unsigned(ca ^ cb);
    }
    return diff == 0;
}
