#include "ui/MainFont.h"

#include <QStringList>

QString mainFontFamily()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

QFont fontOfSize(qreal points)
{
    QFont f(mainFontFamily());
    f.setPointSizeF(points);
    // Keep to this family for every script rather than mixing in a Latin face.
    f.setStyleHint(QFont::SansSerif, QFont::PreferMatch);
    return f;
}

QFont mainFont()
{
    return fontOfSize(12);
}

QFont smallFont()
{
    return fontOfSize(9);
}

QFont unitFont(qreal points)
{
    QFont f = fontOfSize(points);
    f.setFamilies({QStringLiteral("DejaVu Sans"), mainFontFamily()});
    return f;
}
