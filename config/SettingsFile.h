#pragma once

#include "config/SettingsRecord.h"

#include <QString>

// Kestrel.ini: one GBK line of twelve comma-separated fields, items 0..9, the
// phone number in double quotes, item 10, ended by CR LF.
//
// Reading fills the record field by field and stops at the first field that
// cannot be read (missing, not a decimal 16-bit integer): fields read so far
// keep their new values, the rest keep their previous ones. Only the first line
// counts. A phone number without quotes is taken as the characters up to the
// next comma with surrounding blanks removed; text after a closing quote up to
// the next comma is ignored. A missing or unreadable file changes nothing.
struct SettingsFileRead
{
    bool complete = false; // all twelve fields were read
    // Why not, for a message: "no such file", "a folder, not a file", "empty",
    // "field 3 (BattLifeSec) is not a 16-bit number", "it ends before field 6 (WarnLeadMin)".
    QString problem;

    explicit operator bool() const { return complete; }
};
SettingsFileRead readSettingsFile(const QString &path, SettingsRecord &record);

// What a start that could not read all of the file says of it, in the language of
// `languageOffset`: why (`problem`, with `path`), and the settings now in force, `inForce`.
QString settingsFileUnreadableText(const QString &path, const QString &problem,
                                   const SettingsRecord &inForce, int16_t languageOffset);

// Rewrites the file atomically: a crash leaves the old file or the new one.
// Refuses a phone number that would not read back unchanged; on any failure
// the old file is untouched and `error` says why.
bool writeSettingsFile(const QString &path, const SettingsRecord &record, QString *error = nullptr);

// Writes `language` into the file's language field and leaves every other byte as it was: a
// desktop that runs on the service's numbers keeps its own. A file whose first line does not
// read whole (missing, cut short) is written as writeSettingsFile writes the record it reads
// as, with the new language. On failure the old file is untouched and `error` says why.
bool writeSettingsLanguage(const QString &path, int16_t language, QString *error = nullptr);

// False for a phone number the file cannot hold faithfully: one with a double
// quote, a control character (CR, LF, tab, DEL, ...), or a character the GBK
// code page lacks.
bool isStorablePhoneNumber(const QString &phoneNumber);
