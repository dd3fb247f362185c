/*
 * Installs or removes one process-wide translator as the language changes; its flags carry over
 * between calls, so a loaded file is not read again.
 */
#include "common/QtStandardTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace {

struct Installed
{
    QTranslator translator;
    bool loaded = false;
    bool installed = false;
    bool warned = false;
};

Installed &installed()
{
    static Installed state;
    return state;
}

} // namespace

bool useQtStandardTexts(int16_t languageOffset)
{
    // Translators are installed on the application object, so a call before it exists changes
    // nothing and returns false, even for English.
    if (!QCoreApplication::instance())
        return false;
    Installed &s = installed();
    const bool chinese = languageOffset != 0;
    if (!chinese) {
        if (s.installed)
            QCoreApplication::removeTranslator(&s.translator);
        // Only the installation is undone; loaded stays set, so a return to Chinese skips the
        // file.
        s.installed = false;
        return true;
    }
    if (s.installed)
        return true;
    // A failed load leaves loaded false, so the next call for Chinese tries again.
    if (!s.loaded)
        s.loaded = s.translator.load(QStringLiteral("qtbase_zh_CN"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!s.loaded) {
        // Once a run: the language can be saved again and again.
        if (!s.warned)
            std::fprintf(stderr, "kestrel-monitor: Qt's Chinese translation (qtbase_zh_CN.qm) is "
                                 "not installed; Qt's own buttons stay English\n");
        s.warned = true;
        return false;
    }
    s.installed = QCoreApplication::installTranslator(&s.translator);
    return s.installed;
}
