#pragma once

#include "config/SettingsRecord.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The service's settings as the desktops that follow it see them: the numbers of its Kestrel.ini
// and where its files are. Its emergency number is personal data that any local user could read
// here: only whether one is set passes, never the number. The language is each user's own.
struct ServedSettings
{
    using Variables = QList<std::pair<QString, QString>>;

    // Where the service keeps its files unless told otherwise: its program folder, and the
    // folder of its platform.ini.
    static inline const QString DefaultFolder = QStringLiteral("/var/lib/kestrel-monitor");
    static inline const QString DefaultConfigFolder = QStringLiteral("/etc/kestrel-monitor");

    SettingsRecord record; // PhoneNumber always empty, Language 0
    bool phoneNumberSet = false;
    QString settingsFile;
    QString platformFile;

    bool operator==(const ServedSettings &) const = default;

    // The service's files where they are by default, for a desktop the service has not told.
    static QString defaultSettingsFile() { return DefaultFolder + QStringLiteral("/Kestrel.ini"); }
    static QString defaultPlatformFile()
    {
        return DefaultConfigFolder + QStringLiteral("/platform.ini");
    }
    // What the service serves of `record`, read from `settingsFile`.
    static ServedSettings of(const SettingsRecord &record, const QString &settingsFile,
                             const QString &platformFile);

    // The record a desktop that follows the service runs on, from its own `record`: the
    // service's numbers, so that both count down alike; the user's own language; and no dialling
    // (the service dials).
    SettingsRecord followedBy(const SettingsRecord &own) const;

    // As the service sends them, one name and value each; and back. Nothing when a value is
    // missing or is not what its name holds.
    Variables variables() const;
    static std::optional<ServedSettings> fromVariables(const Variables &variables);
};
