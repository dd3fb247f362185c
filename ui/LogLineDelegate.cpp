#include "ui/LogLineDelegate.h"

QString LogLineDelegate::displayText(const QVariant &value, const QLocale &) const
{
    // Not the base class: it would turn line feeds into line separators and
    // format the text through the locale.
    QString text = value.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
