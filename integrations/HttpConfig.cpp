/*
 * Reads the [Http] section into a config the server can start from, treating a bad setting as
 * something to report rather than a failure. Each problem adds a sentence to the list and drops
 * only what it concerns, so the rest still applies. The order of the checks matters: the two
 * credential checks clear user and password together, and the permission check then asks
 * commandsEnabled() about what is left.
 */
#include "integrations/HttpConfig.h"

#include "platform/PlatformFile.h"

#include <QDir>
#include <QFileInfo>

HttpConfig HttpConfig::from(const PlatformFile &file)
{
    HttpConfig config;
    const PlatformSection http = file.section(QStringLiteral("Http"));
    // An endpoint given twice is kept once, since a second listener on the same address and port
    // could not be opened.
    for (const QString &entry :
         http.value(QStringLiteral("Listen")).split(u',', Qt::SkipEmptyParts)) {
        Endpoint endpoint;
        if (!NetworkServerConfig::parseEndpoint(entry, &endpoint))
            config.problems.append(
                QStringLiteral("HTTP server: \"%1\" in Listen is not address:port; it is left out.")
                    .arg(entry.trimmed()));
        else if (!config.listen.contains(endpoint))
            config.listen.append(endpoint);
    }

    config.user = http.value(QStringLiteral("User"));
    config.password = http.value(QStringLiteral("Password"));
    // True when exactly one of the two is set; both empty is the ordinary read-only setup and is
    // not reported.
    if (config.user.isEmpty() != config.password.isEmpty()) {
        config.problems.append(
            QStringLiteral("HTTP server: User and Password go together; with one alone the "
                           "server is read-only."));
        config.user.clear();
        config.password.clear();
    }
    if (config.user.contains(u':')) {
        // HTTP Basic could not tell where such a name ends.
        config.problems.append(
            QStringLiteral("HTTP server: the user \"%1\" holds a ':'; the server is read-only.")
                .arg(config.user));
        config.user.clear();
        config.password.clear();
    }
    if (config.commandsEnabled()) {
        // Mode 640 or 644 is reported and 600 is not; the commands stay enabled either way.
        const QFile::Permissions p = QFileInfo(http.file()).permissions();
        if (p & (QFile::ReadGroup | QFile::ReadOther))
            config.problems.append(
                QStringLiteral("HTTP server: %1 holds a password and other users of this "
                               "machine can read it; make it readable by its owner only "
                               "(chmod 600).")
                    .arg(QDir::toNativeSeparators(http.file())));
    }

    config.certificateFile = http.path(QStringLiteral("Certificate"));
    config.keyFile = http.path(QStringLiteral("Key"));
    // Nothing is cleared here: tlsConfigured() wants both paths, so one alone already means plain
    // HTTP.
    if (config.certificateFile.isEmpty() != config.keyFile.isEmpty())
        config.problems.append(
            QStringLiteral("HTTP server: Certificate and Key go together; without both it "
                           "serves plain HTTP."));
    return config;
}
