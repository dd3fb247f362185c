/*
 * Puts the caller's version string after the fixed prefix "Ver ".
 */
#include "ui/AboutTexts.h"

QString AboutTexts::versionText(const QString &version)
{
    return QStringLiteral("Ver %1").arg(version);
}
