/*
 * Reads from the platform settings file which UPS to follow, and formats the address of its
 * server. load() starts from the defaults, so each early return leaves upsName empty, which
 * followsNut() takes as the serial line. Faulty entries are reported as sentences in problems
 * rather than by a failure result.
 */
#include "upslink/UpsSourceConfig.h"

#include "platform/PlatformConfig.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QRegularExpression>

namespace {

constexpr int kValueCapacity = 4096;
const QString kSection = QStringLiteral("Ups");

QString value(const QString &key, const QString &file)
{
    return PrivateProfile::read(kSection, key, QString(), kValueCapacity, file).trimmed();
}

} // namespace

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
    if (!localSocket.isEmpty())
        return upsName + QLatin1Char('@') + localSocket;
    // An IPv6 host is stored without brackets, so they are put back here to keep its colons apart
    // from the port: ::1 becomes [::1]:3493 with the default port.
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
    uint port = DefaultNutPort;
    // Up to five digits fit in a uint, so 99999 is converted intact and then refused by the range
    // check.
    if (m.hasCaptured(6)) {
        port = m.captured(6).toUInt();
        if (port == 0 || port > 65535)
            return false;
    }
    // Written only after the checks have passed, so a refused text leaves the caller's config
    // untouched. Group 3 is the address inside brackets, group 4 a plain host.
    config->upsName = m.captured(1);
    config->host = m.hasCaptured(3) ? m.captured(3) : m.captured(4);
    config->port = quint16(port);
    return true;
}

UpsSourceConfig UpsSourceConfig::load(const QString &programFolder,
                                      const QString &installationFolder)
{
    UpsSourceConfig config;
    const QString file = PlatformConfig::filePath(programFolder, installationFolder);
    if (file.isEmpty())
        return config;
    const QString monitor = value(QStringLiteral("Monitor"), file);
    if (monitor.isEmpty())
        return config;
    if (!parseMonitor(monitor, &config)) {
        config.problems << QStringLiteral("UPS source: Monitor=%1 is not upsname@host[:port]; "
                                          "the serial line is used.")
                               .arg(monitor);
        return config;
    }
    config.user = value(QStringLiteral("User"), file);
    config.password = value(QStringLiteral("Password"), file);
    const QString verify = value(QStringLiteral("CertVerify"), file);
    config.certVerify = verify == QLatin1String("1");
    if (!verify.isEmpty() && verify != QLatin1String("0") && verify != QLatin1String("1"))
        config.problems << QStringLiteral("UPS source: CertVerify=%1 is neither 0 nor 1; "
                                          "certificates are not verified.")
                               .arg(verify);
    const QString certPath = value(QStringLiteral("CertPath"), file);
    // An empty path stays empty; resolved, it would turn into the program folder itself. An
    // absolute path is not moved under that folder, only cleaned.
    if (!certPath.isEmpty())
        config.certPath = QDir::cleanPath(QDir(programFolder).absoluteFilePath(certPath));
    if (config.user.isEmpty())
        config.problems << QStringLiteral("UPS source: no User for %1; the NUT server will "
                                          "refuse the login.")
                               .arg(config.monitorName());
    return config;
}
