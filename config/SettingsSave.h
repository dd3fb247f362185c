#pragma once

#include "config/SettingsForm.h"
#include "config/SettingsRecord.h"

#include <QString>

#include <cstdint>

// The process-wide values a save changes, held by their owner for the whole run.
struct SettingsTargets
{
    SettingsRecord &Settings;
    int16_t &LanguageOffset;
};

// The settings dialog's Save: takes every value from the form into the record,
// derives the language and rewrites Kestrel.ini, all
// without yielding. What the main window must do afterwards is in the result; the
// countdown's time left is the countdown's own to work out from the new record.
class SettingsSave
{
public:
    struct Result
    {
        // False: nothing was changed (a phone number that cannot be stored; the
        // language kept by a save of the language alone).
        bool saved = false;
        // The main window must be reloaded on the new port.
        bool upsPortChanged = false;
        // Why Kestrel.ini kept its old contents; empty when it was written. The
        // record in memory holds the new values all the same.
        QString writeError;
    };

    // `loadedUpsPort`: UpsPort when the dialog was loaded.
    SettingsSave(SettingsTargets targets, QString iniPath, int16_t loadedUpsPort);

    Result save(const SettingsForm &form);
    // The Save of a run that follows the service, whose numbers the record holds: only the
    // language is the user's, so only it changes, in the record and in the language field of
    // Kestrel.ini. `serviceSettingsFile` is the service's Kestrel.ini, which is never written,
    // even where the program folder is the service's own.
    Result saveLanguage(int cobLanguege, const QString &serviceSettingsFile);

    int16_t loadedUpsPort() const { return m_loadedUpsPort; }

    // The number a box's text stands for: its ASCII digits, whatever else pasting
    // put there; no digits count as 0, and more than 16 bits hold as 32767.
    static int16_t boxNumber(const QString &text);

    // Texts of the boxes a save can show, in the language of `languageOffset`.
    static QString phoneRefusedText(int16_t languageOffset);
    static QString writeFailedText(int16_t languageOffset, const QString &reason);

private:
    void takeLanguage();

    SettingsTargets m_targets;
    QString m_iniPath;
    int16_t m_loadedUpsPort;
};
