#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

// Empty when every glyph of `text` as drawn in `font` exists and has an outline (blanks
// aside); otherwise what is missing. A missing CJK face draws boxes without any error.
inline QString firstMissingGlyph(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString visible = text;
    visible.remove(u' ');
    qsizetype drawn = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        for (quint32 g : glyphs) {
            if (g == 0)
                return QStringLiteral("glyph 0 in %1").arg(run.rawFont().familyName());
            if (!run.rawFont().pathForGlyph(g).isEmpty())
                ++drawn;
        }
    }
    return drawn >= visible.size()
               ? QString()
               : QStringLiteral("%1 of %2 characters drawn").arg(drawn).arg(visible.size());
}
