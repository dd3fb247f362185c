#pragma once

#include "support/FileBytes.h"

#include <QByteArray>

// The README as the user reads it, so that a test holds what it tells the user to write or to
// expect against what the programs do, and the two cannot drift apart.
inline QByteArray readmeBytes()
{
    return readFileBytes(QStringLiteral(KESTREL_README));
}

// The lines of the first fenced block after the first line that ends with `intro`, without its
// fences; empty when there is none.
inline QByteArray readmeBlockAfter(const QByteArray &intro)
{
    const QList<QByteArray> lines = readmeBytes().split('\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].endsWith(intro))
        ++at;
    while (at < lines.size() && !lines[at].startsWith("```"))
        ++at;
    QByteArray block;
    for (++at; at < lines.size() && !lines[at].startsWith("```"); ++at)
        block += lines[at] + '\n';
    return at < lines.size() ? block : QByteArray();
}
