/*
 * Turns the [Mqtt] section into a MqttConfig in one pass. The URL is judged first, and a missing
 * or unusable one returns at once with the host still empty, which is what enabled() tests. After
 * that nothing stops the reading: a bad topic falls back to its default, and the password checks
 * only add sentences to problems.
 */
#include "integrations/MqttConfig.h"

#include "platform/PlatformFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A topic level may hold neither MQTT's wildcards nor its separator.
QString topicLevel(const QString &name)
{
    // "Office PC" becomes "office_pc". An empty name becomes "ups", so that a default topic never
    // has an empty level.
    QString level = name.toLower();
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9_-]"));
    level.replace(unsafe, QStringLiteral("_"));
    return level.isEmpty() ? QStringLiteral("ups") : level;
}

} // namespace

QString MqttConfig::brokerName() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host)
        .arg(port);
}

MqttConfig MqttConfig::from(const PlatformFile &file, const QString &machine,
                            const QString &upsName)
{
    MqttConfig config;
    const PlatformSection section = file.section(QStringLiteral("Mqtt"));
    const QString urlText = section.value(QStringLiteral("Url"));
    // No URL is the ordinary way to have no broker, so it is not reported as a problem.
    if (urlText.isEmpty())
        return config;

    const QUrl url(urlText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        !url.userInfo().isEmpty()) {
        config.problems.append(QStringLiteral("MQTT: Url=%1 is not mqtt://HOST[:PORT] or "
                                              "mqtts://HOST[:PORT] (the login goes in User= and "
                                              "Password=); no broker is used.")
                                   .arg(urlText));
        return config;
    }
    config.tls = scheme == QLatin1String("mqtts");
    config.host = url.host();
    // A port in the URL wins; without one the scheme decides, so tls must be set before this line.
    config.port = quint16(url.port(config.tls ? 8883 : 1883));

    config.user = section.value(QStringLiteral("User"));
    config.password = section.value(QStringLiteral("Password"));
    config.caFile = section.path(QStringLiteral("CaFile"));
    const QString host = topicLevel(machine);
    const QString ups = topicLevel(upsName);
    config.clientId = section.value(QStringLiteral("ClientId"));
    if (config.clientId.isEmpty())
        config.clientId = QStringLiteral("kestrel-%1-%2").arg(host, ups);
    config.topic = section.value(QStringLiteral("Topic"));
    // Subtopics are appended with their own slash: "home/ups/" is cut to "home/ups". A topic of
    // slashes alone ends up empty and takes the default below.
    while (config.topic.endsWith(u'/'))
        config.topic.chop(1);
    // MQTT allows wildcards in subscriptions only, and this prefix is published to.
    if (config.topic.contains(u'#') || config.topic.contains(u'+')) {
        config.problems.append(QStringLiteral("MQTT: Topic=%1 holds a wildcard (# or +); the "
                                              "default is used.")
                                   .arg(config.topic));
        config.topic.clear();
    }
    if (config.topic.isEmpty())
        config.topic = QStringLiteral("kestrel/%1/%2").arg(host, ups);
    // The key's presence is tested, not its value: an empty Discovery= has to replace the built-in
    // prefix to turn discovery off, while an absent key keeps it.
    if (section.keys().contains(QStringLiteral("Discovery"), Qt::CaseInsensitive))
        config.discoveryPrefix = section.value(QStringLiteral("Discovery"));
    config.commands = section.value(QStringLiteral("Commands")) == QLatin1String("1");

    if (!config.password.isEmpty()) {
        if (section.othersCanRead())
            config.problems.append(
                QStringLiteral("MQTT: %1 holds the broker's password and other users of this "
                               "machine can read it; make it readable by its owner only "
                               "(chmod 600).")
                    .arg(QDir::toNativeSeparators(section.file())));
        if (!config.tls && !QHostAddress(config.host).isLoopback())
            config.problems.append(QStringLiteral("MQTT: the password goes to %1 unencrypted; "
                                                  "use mqtts:// for a broker on another machine.")
                                       .arg(config.host));
    }
    return config;
}
