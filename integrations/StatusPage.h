#pragma once

#include "integrations/IntegrationState.h"

#include <QByteArray>
#include <QString>

// The status page: what the main window shows (the power state frame, the six readings, the
// UPS information, the warning and countdown lines, where the UPS is connected) in English or
// Chinese, as one HTML document with no script, that reloads itself.
class StatusPage
{
public:
    enum class Language
    {
        English,
        Chinese
    };
    static constexpr int RefreshSeconds = 5;

    // `lang` (the page's own switch, "en" or "zh") when it names one, else the first language
    // of Accept-Language that the page has; English when neither says.
    static Language choose(const QString &lang, const QByteArray &acceptLanguage);
    static QByteArray languageTag(Language language);

    // commandsOffered: buttons for the self-test, the beeper and cancelling the test.
    static QByteArray html(const IntegrationState &state, Language language, bool commandsOffered);
};
