/*
 * Turns the network sections of platform.ini into a NetworkServerConfig and answers questions
 * drawn from it: who may do what, which UPS names are served, how many connections fit. from()
 * keeps a field's default where an entry is missing or rejected, and adds a sentence to problems
 * for a rejected one. Its order matters: the UPS name is settled before the stages, whose full
 * names contain it, and the users before the rights, which attach to them. caps(), servedNames()
 * and mayDo() work from the fields at each call and store nothing.
 */
#include "netserver/NetworkServerConfig.h"

#include "netserver/NetCommandHandler.h"
#include "platform/PlatformFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kMaxHostSyncSeconds = 3600;

// A name that needs no quoting in the protocol.
bool isPlainName(const QString &name)
{
    // Anchored at both ends, so the whole name must match; an empty name or one of 65 characters
    // fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return plain.match(name).hasMatch();
}

} // namespace

NetworkServerConfig::Caps NetworkServerConfig::caps() const
{
    // With 10 users and 3 served names, perAddress is 10 * 3 + 5 = 35, total 250 + 35 = 285 and
    // keptForNew 28, as the division rounds down. With 2 users and 1 name the sum is only 7, so
    // MinPerAddress lifts it to 20 and total is 270.
    Caps caps;
    const auto names = int(servedNames().size());
    caps.perAddress = std::max(MinPerAddress, int(users.size()) * names + AdminPlaces);
    caps.total = RackMachines + caps.perAddress;
    caps.keptForNew = caps.total / 10;
    return caps;
}

QStringList NetworkServerConfig::servedNames() const
{
    // The order is a contract: a login's served number indexes this list, and served - 1 indexes
    // stages, so the main name must stay first and the stages in their own order.
    QStringList names{upsName};
    for (const Stage &stage : stages)
        names.append(stageUpsName(stage));
    return names;
}

QStringList NetworkServerConfig::rightNames()
{
    // from() lower-cases each listed right before looking it up here, so a name containing a
    // capital letter could not be granted.
    QStringList names{FsdRight, SetRight};
    for (const NetCommandHandler::InstantCommandInfo &c : NetCommandHandler::instantCommands())
        names.append(c.name);
    return names;
}

bool NetworkServerConfig::mayDo(const QString &user, const QString &right) const
{
    const auto it = users.constFind(user);
    if (it == users.cend())
        return false;
    // A list that is present but empty grants nothing, even to a primary; only an absent one falls
    // back to the role.
    if (it->rights)
        return it->rights->contains(right);
    return it->role == Role::Primary;
}

bool NetworkServerConfig::parseEndpoint(const QString &text, Endpoint *endpoint)
{
    const QString t = text.trimmed();
    QString host;
    QString port;
    if (t.startsWith(u'[')) {
        // In "[::1]:3493" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port starts at 6.
        const qsizetype close = t.indexOf(u']');
        if (close < 0 || t.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        host = t.mid(1, close - 1);
        port = t.mid(close + 2);
    } else {
        const qsizetype colon = t.lastIndexOf(u':');
        // A bare IPv6 address would be ambiguous: it needs its brackets.
        if (colon < 0 || t.left(colon).contains(u':'))
            return false;
        host = t.left(colon);
        port = t.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    // toUInt accepts a leading plus sign, hence the separate test. Port 0 passes.
    if (!ok || number > 65535 || port.startsWith(u'+'))
        return false;
    QHostAddress address;
    // Only numeric addresses parse: a host name such as localhost is not looked up and gives
    // false. The endpoint is written after this last check, so a failed call leaves it untouched.
    if (!address.setAddress(host))
        return false;
    endpoint->address = address;
    endpoint->port = quint16(number);
    return true;
}

NetworkServerConfig NetworkServerConfig::from(const PlatformFile &file)
{
    NetworkServerConfig config;
    const PlatformSection network = file.section(QStringLiteral("Network"));
    const PlatformSection users = file.section(QStringLiteral("NetworkUsers"));
    const PlatformSection rights = file.section(QStringLiteral("NetworkRights"));
    const PlatformSection stages = file.section(QStringLiteral("NetworkStages"));
    const auto value = [&network](const char *key) {
        return network.value(QLatin1String(key)).trimmed();
    };

    const QString listen = value("Listen");
    for (const QString &entry : listen.split(u',', Qt::SkipEmptyParts)) {
        Endpoint endpoint;
        if (!parseEndpoint(entry, &endpoint)) {
            config.problems.append(
                QStringLiteral(
                    "Network server: \"%1\" in Listen is not address:port; it is left out.")
                    .arg(entry.trimmed()));
        } else if (!config.listen.contains(endpoint)) {
            config.listen.append(endpoint);
        }
    }

    const QString name = value("Name");
    if (!name.isEmpty()) {
        if (isPlainName(name))
            config.upsName = name;
        else
            config.problems.append(
                QStringLiteral("Network server: the UPS name \"%1\" may hold only letters, digits, "
                               "'.', '_' and '-'; \"%2\" is used.")
                    .arg(name, config.upsName));
    }

    const QString description = value("Description");
    if (!description.isEmpty())
        config.description = description;

    const QString hostSync = value("HostSync");
    if (!hostSync.isEmpty()) {
        bool ok = false;
        // Text such as "15s" leaves ok false; both ends of the range, 0 and 3600, are accepted.
        const int seconds = hostSync.toInt(&ok);
        if (ok && seconds >= 0 && seconds <= kMaxHostSyncSeconds)
            config.hostSync = std::chrono::seconds(seconds);
        else
            config.problems.append(
                QStringLiteral("Network server: HostSync \"%1\" is not a number of seconds from 0 "
                               "to %2; %3 is used.")
                    .arg(hostSync)
                    .arg(kMaxHostSyncSeconds)
                    .arg(DefaultHostSync.count()));
    }

    const QString requireTls = value("RequireTls");
    if (requireTls == QLatin1String("1"))
        config.requireTls = true;
    else if (!requireTls.isEmpty() && requireTls != QLatin1String("0"))
        config.problems.append(
            QStringLiteral("Network server: RequireTls \"%1\" is neither 0 nor 1; 0 is used.")
                .arg(requireTls));

    config.certificateFile = network.path(QStringLiteral("Certificate"));
    config.keyFile = network.path(QStringLiteral("Key"));

    for (const QString &user : users.keys()) {
        const QString entry = users.value(user);
        // Splits at the first colon only, so "primary:a:b" gives the password "a:b". Unlike the
        // role, the password is neither trimmed nor lower-cased here.
        const qsizetype colon = entry.indexOf(u':');
        // Without a colon, left(-1) returns the whole entry, so a bare "primary" looks like a
        // valid role; the colon < 0 test below is what rejects it.
        const QString role = entry.left(colon).trimmed().toLower();
        const QString password = colon < 0 ? QString() : entry.mid(colon + 1);
        User u;
        u.password = password;
        if (role == QLatin1String("primary"))
            u.role = Role::Primary;
        else if (role == QLatin1String("secondary"))
            u.role = Role::Secondary;
        if (colon < 0 || password.isEmpty() || !isPlainName(user) ||
            (role != QLatin1String("primary") && role != QLatin1String("secondary"))) {
            config.problems.append(
                QStringLiteral("Network server: user \"%1\" is not NAME=primary:PASSWORD or "
                               "NAME=secondary:PASSWORD; it is left out.")
                    .arg(user));
            continue;
        }
        config.users.insert(user, u);
    }

    const QStringList known = rightNames();
    for (const QString &user : rights.keys()) {
        const auto it = config.users.find(user);
        if (it == config.users.end()) {
            config.problems.append(
                QStringLiteral("Network server: [NetworkRights] names \"%1\", who is not a user "
                               "in [NetworkUsers]; it is left out.")
                    .arg(user));
            continue;
        }
        QSet<QString> granted;
        const QString list = rights.value(user);
        for (const QString &entry : list.split(u',', Qt::SkipEmptyParts)) {
            const QString right = entry.trimmed().toLower();
            if (known.contains(right))
                granted.insert(right);
            else if (!right.isEmpty())
                config.problems.append(
                    QStringLiteral("Network server: the right \"%1\" of user \"%2\" is none of "
                                   "%3; it is left out.")
                        .arg(right, user, known.join(QStringLiteral(", "))));
        }
        // Set even when nothing was granted: a primary whose list is empty or holds only unknown
        // names ends up with no rights, not with its role's default.
        it->rights = granted;
    }
    // The full name has the same 64-character limit: with the default name, "kestrel-" takes 8 of
    // them, which leaves a stage at most 56.
    for (const QString &stage : stages.keys()) {
        const QString text = stages.value(stage).trimmed();
        bool ok = false;
        const int seconds = text.toInt(&ok);
        // The stage's UPS name must stay a plain name too.
        if (!isPlainName(stage) || !isPlainName(config.upsName + u'-' + stage) || !ok ||
            seconds < 0 || seconds > MaxStageSeconds || text.startsWith(u'+')) {
            config.problems.append(
                QStringLiteral("Network server: stage \"%1\" is not NAME=SECONDS_LEFT with "
                               "SECONDS_LEFT from 0 to %2; it is left out.")
                    .arg(stage)
                    .arg(MaxStageSeconds));
            continue;
        }
        config.stages.append({stage, seconds});
    }

    // This only reports: requireTls stays on, so the missing certificate locks users out rather
    // than letting passwords through unencrypted.
    if (config.requireTls && !config.tlsConfigured())
        config.problems.append(
            QStringLiteral("Network server: RequireTls=1 without Certificate and Key: no user "
                           "can log in."));

    if (!config.users.isEmpty() && users.othersCanRead())
        config.problems.append(
            QStringLiteral("Network server: %1 holds passwords and other users of this "
                           "machine can read it; make it readable by its owner only "
                           "(chmod 600).")
                .arg(QDir::toNativeSeparators(users.file())));
    return config;
}
