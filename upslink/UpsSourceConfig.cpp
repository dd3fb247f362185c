/*
 * Builds the description of a NUT source, either from the settings file's Ups section or for a
 * local socket, and writes it back as an address. Reading the settings does not fail outright:
 * what is wrong is added to the problems list and a config is still returned. The address form is
 * parsed by one regular expression, followed by a range check on the port.
 */
#include "upslink/UpsSourceConfig.h"

#include "platform/PlatformFile.h"

#include <QRegularExpression>

UpsSourceConfig UpsSourceConfig::forLocalSocket(const QString &upsName, const QString &path)
{
    UpsSourceConfig config;
    config.upsName = upsName;
    config.host = QStringLiteral("localhost");
    config.localSocket = path;
    return config;
}

QString UpsSourceConfig::monitorAddress() const
{
    // A local socket takes the place of both host and port in the address.
    if (!localSocket.isEmpty())
        return upsName + QLatin1Char('@') + localSocket;
    // An IPv6 host gets its brackets back, since its own colons would run into the port's: host
    // ::1 and port 4000 give "myups@[::1]:4000".
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return upsName + QLatin1Char('@') + h + QLatin1Char(':') + QString::number(port);
}

bool UpsSourceConfig::parseMonitor(const QString &text, UpsSourceConfig *config)
{
    // The UPS name and a host name as NUT spells them; no blanks, no quoting needed.
    static const QRegularExpression form(QStringLiteral(
        R"(^([A-Za-z0-9._-]{1,64})@(\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9._-]{1,253}))(:(\d{1,5}))?$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    // The port may be left out. The pattern lets five digits through, up to 99999, so the range is
    // checked before narrowing to quint16, where 65537 would turn into 1.
    uint port = DefaultNutPort;
    if (m.hasCaptured(6)) {
        port = m.captured(6).toUInt();
        if (port == 0 || port > 65535)
            return false;
    }
    // Written only once everything has passed, so a false return leaves the caller's config as it
    // was.
    config->upsName = m.captured(1);
    config->host = m.hasCaptured(3) ? m.captured(3) : m.captured(4);
    config->port = quint16(port);
    return true;
}

UpsSourceConfig UpsSourceConfig::from(const PlatformFile &file)
{
    UpsSourceConfig config;
    const PlatformSection ups = file.section(QStringLiteral("Ups"));
    const auto value = [&ups](const char *key) { return ups.value(QLatin1String(key)).trimmed(); };
    const QString monitor = value("Monitor");
    // No Monitor is a normal setup, not a problem: the default config goes back and the other keys
    // are not read.
    if (monitor.isEmpty())
        return config;
    if (!parseMonitor(monitor, &config)) {
        config.problems << QStringLiteral("UPS source: Monitor=%1 is not upsname@host[:port]; "
                                          "the serial line is used.")
                               .arg(monitor);
        return config;
    }
    config.user = value("User");
    config.password = value("Password");
    const QString verify = value("CertVerify");
    config.certVerify = verify == QLatin1String("1");
    if (!verify.isEmpty() && verify != QLatin1String("0") && verify != QLatin1String("1"))
        config.problems << QStringLiteral("UPS source: CertVerify=%1 is neither 0 nor 1; "
                                          "certificates are not verified.")
                               .arg(verify);
    config.certPath = ups.path(QStringLiteral("CertPath"));
    // A missing user is only reported; the config keeps its source and is returned as usual.
    if (config.user.isEmpty())
        config.problems << QStringLiteral("UPS source: no User for %1; the NUT server will "
                                          "refuse the login.")
                               .arg(config.monitorName());
    return config;
}
