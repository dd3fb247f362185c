#include "netserver/NetCommandHandler.h"

#include "netserver/NetWords.h"

#include <QHash>

#ifndef KESTREL_VERSION
#define KESTREL_VERSION "0"
#endif

namespace {

using Outcome = NetCommandHandler::Outcome;
using Role = NetworkServerConfig::Role;

// Longest text a STRING variable of ours holds.
constexpr int kStringLength = 64;

Outcome reply(const QByteArray &line)
{
    return {line + '\n', NetCommandHandler::Action::None, {}};
}

Outcome error(const char *word)
{
    return reply(QByteArray("ERR ") + word);
}

struct VariableInfo
{
    const char *description;
    bool number;
};

// Every variable the server can serve; which of them it serves depends on the snapshot.
const QHash<QString, VariableInfo> &variableInfo()
{
    static const QHash<QString, VariableInfo> info{
        {QStringLiteral("battery.charge"), {"Battery charge (percent of full)", true}},
        {QStringLiteral("battery.runtime"), {"Battery runtime (seconds)", true}},
        {QStringLiteral("device.model"), {"Device model", false}},
        {QStringLiteral("device.type"), {"Device type", false}},
        {QStringLiteral("driver.name"), {"Driver name", false}},
        {QStringLiteral("driver.version"), {"Driver version", false}},
        {QStringLiteral("input.frequency"), {"Input line frequency (Hz)", true}},
        {QStringLiteral("input.voltage"), {"Input voltage (V)", true}},
        {QStringLiteral("output.voltage"), {"Output voltage (V)", true}},
        {QStringLiteral("ups.beeper.status"), {"UPS beeper status", false}},
        {QStringLiteral("ups.delay.shutdown"),
         {"Interval to wait after shutdown with delay command (seconds)", true}},
        {QStringLiteral("ups.firmware"), {"UPS firmware", false}},
        {QStringLiteral("ups.load"), {"Load on UPS (percent of full)", true}},
        {QStringLiteral("ups.model"), {"UPS model", false}},
        {QStringLiteral("ups.status"), {"UPS status", false}},
        {QStringLiteral("ups.temperature"), {"UPS temperature (degrees C)", true}},
    };
    return info;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

} // namespace

NetCommandHandler::NetCommandHandler(NetworkServerConfig config) : m_config(std::move(config)) {}

const QList<NetCommandHandler::InstantCommandInfo> &NetCommandHandler::instantCommands()
{
    // The menu's commands, sorted by name as they are listed.
    static const QList<InstantCommandInfo> commands{
        {QStringLiteral("beeper.toggle"), QStringLiteral("Q"),
         QStringLiteral("Toggle the UPS beeper")},
        {QStringLiteral("test.battery.start.deep"), QStringLiteral("TL"),
         QStringLiteral("Start a deep battery test")},
        {QStringLiteral("test.battery.start.quick"), QStringLiteral("T"),
         QStringLiteral("Start a quick battery test")},
        {QStringLiteral("test.battery.stop"), QStringLiteral("CT"),
         QStringLiteral("Stop the battery test")},
    };
    return commands;
}

QString NetCommandHandler::statusText() const
{
    const UpsSnapshot &s = m_snapshot;
    QStringList words;
    if (m_forcedShutdown)
        words << QStringLiteral("FSD");
    if (s.outputOff)
        words << QStringLiteral("OFF");
    else
        words << (s.mainsFailure ? QStringLiteral("OB") : QStringLiteral("OL"));
    if (s.batteryLow)
        words << QStringLiteral("LB");
    if (s.bypass)
        words << QStringLiteral("BYPASS");
    if (s.selfTest)
        words << QStringLiteral("CAL");
    return words.join(u' ');
}

QList<std::pair<QString, QString>> NetCommandHandler::variables() const
{
    const UpsSnapshot &s = m_snapshot;
    if (!s.linkUp)
        return {};
    QList<std::pair<QString, QString>> vars;
    const auto add = [&vars](const char *name, const QString &value) {
        if (!value.isEmpty())
            vars.append({QString::fromLatin1(name), value.left(kStringLength)});
    };
    // In name order, as they are listed.
    add("battery.charge", s.batteryCharge);
    if (s.countdownSeconds)
        add("battery.runtime", QString::number(*s.countdownSeconds));
    add("device.model", s.model);
    add("device.type", QStringLiteral("ups"));
    add("driver.name", QStringLiteral("kestrel-monitor"));
    add("driver.version", QStringLiteral(KESTREL_VERSION));
    add("input.frequency", s.inputFrequency);
    add("input.voltage", s.inputVoltage);
    add("output.voltage", s.outputVoltage);
    if (s.beeperOn)
        add("ups.beeper.status",
            *s.beeperOn ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    if (s.shutdownDelaySeconds)
        add("ups.delay.shutdown", QString::number(*s.shutdownDelaySeconds));
    add("ups.firmware", s.firmware);
    add("ups.load", s.load);
    add("ups.model", s.model);
    add("ups.status", statusText());
    add("ups.temperature", s.temperature);
    return vars;
}

bool NetCommandHandler::isOurUps(const QString &name) const
{
    return name.compare(m_config.upsName, Qt::CaseInsensitive) == 0;
}

bool NetCommandHandler::isVariable(const QString &name) const
{
    return variableInfo().contains(name);
}

QByteArray NetCommandHandler::credentialsError(const NetSessionState &session, Role needed) const
{
    if (!session.username)
        return "ERR USERNAME-REQUIRED\n";
    if (!session.password)
        return "ERR PASSWORD-REQUIRED\n";
    const auto it = m_config.users.constFind(*session.username);
    if (it == m_config.users.cend() || it->password != *session.password)
        return "ERR ACCESS-DENIED\n";
    if (needed == Role::Primary && it->role != Role::Primary)
        return "ERR ACCESS-DENIED\n";
    return {};
}

Outcome NetCommandHandler::handle(NetSessionState &session, QByteArrayView line,
                                  const QStringList &loginAddresses) const
{
    const auto parsed = NetWords::split(line);
    if (!parsed)
        return error("INVALID-ARGUMENT");
    const QStringList &words = *parsed;
    if (words.isEmpty())
        return {};
    const QString command = words[0].toUpper();
    const qsizetype args = words.size() - 1;

    if (command == QLatin1String("VER"))
        return reply("Kestrel Monitor network UPS server " KESTREL_VERSION);
    if (command == QLatin1String("NETVER"))
        return reply(utf8(ProtocolVersion));
    if (command == QLatin1String("HELP"))
        return reply("Commands: HELP VER NETVER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME "
                     "PASSWORD PRIMARY MASTER FSD STARTTLS");
    if (command == QLatin1String("GET"))
        return get(words, loginAddresses);
    if (command == QLatin1String("LIST"))
        return list(words, loginAddresses);
    if (command == QLatin1String("SET"))
        return set(session, words);
    if (command == QLatin1String("INSTCMD"))
        return instantCommand(session, words);
    if (command == QLatin1String("USERNAME")) {
        if (args != 1)
            return error("INVALID-ARGUMENT");
        if (session.username)
            return error("ALREADY-SET-USERNAME");
        if (words[1].isEmpty())
            return error("INVALID-USERNAME");
        session.username = words[1];
        return reply("OK");
    }
    if (command == QLatin1String("PASSWORD")) {
        if (args != 1)
            return error("INVALID-ARGUMENT");
        if (session.password)
            return error("ALREADY-SET-PASSWORD");
        if (words[1].isEmpty())
            return error("INVALID-PASSWORD");
        session.password = words[1];
        return reply("OK");
    }
    if (command == QLatin1String("LOGIN"))
        return login(session, words);
    if (command == QLatin1String("PRIMARY") || command == QLatin1String("MASTER"))
        return primary(session, words, command == QLatin1String("MASTER"));
    if (command == QLatin1String("FSD"))
        return forcedShutdownRequest(session, words);
    if (command == QLatin1String("LOGOUT")) {
        Outcome out = reply("OK Goodbye");
        out.action = Action::Close;
        return out;
    }
    if (command == QLatin1String("STARTTLS"))
        return startTls(session);
    return error("UNKNOWN-COMMAND");
}

Outcome NetCommandHandler::get(const QStringList &words, const QStringList &loginAddresses) const
{
    if (words.size() < 3)
        return error("INVALID-ARGUMENT");
    const QString what = words[1].toUpper();
    const QString &ups = words[2];
    const QByteArray upsBytes = utf8(ups);

    if (what == QLatin1String("NUMLOGINS") || what == QLatin1String("UPSDESC")) {
        if (words.size() != 3)
            return error("INVALID-ARGUMENT");
        if (!isOurUps(ups))
            return error("UNKNOWN-UPS");
        if (what == QLatin1String("NUMLOGINS"))
            return reply("NUMLOGINS " + upsBytes + ' ' + QByteArray::number(loginAddresses.size()));
        return reply("UPSDESC " + upsBytes + ' ' + NetWords::quoted(m_config.description));
    }
    if (what == QLatin1String("VAR") || what == QLatin1String("TYPE") ||
        what == QLatin1String("DESC")) {
        if (words.size() != 4)
            return error("INVALID-ARGUMENT");
        if (!isOurUps(ups))
            return error("UNKNOWN-UPS");
        const QString &name = words[3];
        const QByteArray head = what.toLatin1() + ' ' + upsBytes + ' ' + utf8(name) + ' ';
        if (what == QLatin1String("DESC")) {
            if (!isVariable(name))
                return error("VAR-NOT-SUPPORTED");
            return reply(head +
                         NetWords::quoted(QString::fromLatin1(variableInfo()[name].description)));
        }
        if (!m_snapshot.linkUp)
            return error("DATA-STALE");
        for (const auto &[var, value] : variables()) {
            if (var != name)
                continue;
            if (what == QLatin1String("VAR"))
                return reply(head + NetWords::quoted(value));
            return reply(head + (variableInfo()[name].number
                                     ? QByteArray("NUMBER")
                                     : "STRING:" + QByteArray::number(kStringLength)));
        }
        return error("VAR-NOT-SUPPORTED");
    }
    if (what == QLatin1String("CMDDESC")) {
        if (words.size() != 4)
            return error("INVALID-ARGUMENT");
        if (!isOurUps(ups))
            return error("UNKNOWN-UPS");
        for (const InstantCommandInfo &c : instantCommands()) {
            if (c.name == words[3])
                return reply("CMDDESC " + upsBytes + ' ' + utf8(c.name) + ' ' +
                             NetWords::quoted(c.description));
        }
        return error("CMD-NOT-SUPPORTED");
    }
    return error("INVALID-ARGUMENT");
}

Outcome NetCommandHandler::list(const QStringList &words, const QStringList &loginAddresses) const
{
    if (words.size() < 2)
        return error("INVALID-ARGUMENT");
    const QString what = words[1].toUpper();
    if (what == QLatin1String("UPS")) {
        if (words.size() != 2)
            return error("INVALID-ARGUMENT");
        return {"BEGIN LIST UPS\nUPS " + utf8(m_config.upsName) + ' ' +
                    NetWords::quoted(m_config.description) + "\nEND LIST UPS\n",
                Action::None,
                {}};
    }
    const bool perVariable = what == QLatin1String("ENUM") || what == QLatin1String("RANGE");
    const bool perUps = what == QLatin1String("VAR") || what == QLatin1String("RW") ||
                        what == QLatin1String("CMD") || what == QLatin1String("CLIENT");
    if (!perVariable && !perUps)
        return error("INVALID-ARGUMENT");
    if (words.size() != (perVariable ? 4 : 3))
        return error("INVALID-ARGUMENT");
    const QString &ups = words[2];
    if (!isOurUps(ups))
        return error("UNKNOWN-UPS");

    QByteArray query = what.toLatin1() + ' ' + utf8(ups);
    if (perVariable)
        query += ' ' + utf8(words[3]);
    QByteArray body;
    if (what == QLatin1String("VAR")) {
        if (!m_snapshot.linkUp)
            return error("DATA-STALE");
        for (const auto &[name, value] : variables())
            body += "VAR " + utf8(ups) + ' ' + utf8(name) + ' ' + NetWords::quoted(value) + '\n';
    } else if (what == QLatin1String("CMD")) {
        for (const InstantCommandInfo &c : instantCommands())
            body += "CMD " + utf8(ups) + ' ' + utf8(c.name) + '\n';
    } else if (what == QLatin1String("CLIENT")) {
        for (const QString &address : loginAddresses)
            body += "CLIENT " + utf8(ups) + ' ' + utf8(address) + '\n';
    } else if (perVariable && !isVariable(words[3])) {
        return error("VAR-NOT-SUPPORTED");
    }
    // RW, ENUM and RANGE: nothing here is writable.
    return {"BEGIN LIST " + query + '\n' + body + "END LIST " + query + '\n', Action::None, {}};
}

Outcome NetCommandHandler::set(const NetSessionState &session, const QStringList &words) const
{
    if (words.size() != 5 || words[1].toUpper() != QLatin1String("VAR"))
        return error("INVALID-ARGUMENT");
    if (!session.username)
        return error("USERNAME-REQUIRED");
    if (!session.password)
        return error("PASSWORD-REQUIRED");
    if (!isOurUps(words[2]))
        return error("UNKNOWN-UPS");
    if (!isVariable(words[3]))
        return error("VAR-NOT-SUPPORTED");
    return error("READONLY");
}

Outcome NetCommandHandler::instantCommand(const NetSessionState &session,
                                          const QStringList &words) const
{
    // An optional parameter follows the command's name; none of ours takes one.
    if (words.size() != 3 && words.size() != 4)
        return error("INVALID-ARGUMENT");
    if (const QByteArray e = credentialsError(session, Role::Primary); !e.isEmpty())
        return {e, Action::None, {}};
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    for (const InstantCommandInfo &c : instantCommands()) {
        if (c.name != words[2])
            continue;
        if (words.size() == 4)
            return error("INVALID-ARGUMENT");
        if (!m_snapshot.linkUp)
            return error("INSTCMD-FAILED");
        Outcome out = reply("OK");
        out.action = Action::InstantCommand;
        out.upsCommand = c.upsCommand;
        return out;
    }
    return error("CMD-NOT-SUPPORTED");
}

Outcome NetCommandHandler::login(NetSessionState &session, const QStringList &words) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (const QByteArray e = credentialsError(session, Role::Secondary); !e.isEmpty())
        return {e, Action::None, {}};
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    if (session.loggedIn)
        return error("ALREADY-LOGGED-IN");
    session.loggedIn = true;
    return reply("OK");
}

Outcome NetCommandHandler::primary(NetSessionState &session, const QStringList &words,
                                   bool oldName) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (const QByteArray e = credentialsError(session, Role::Primary); !e.isEmpty())
        return {e, Action::None, {}};
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    session.primary = true;
    return reply(oldName ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED");
}

Outcome NetCommandHandler::forcedShutdownRequest(const NetSessionState &session,
                                                 const QStringList &words) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (const QByteArray e = credentialsError(session, Role::Primary); !e.isEmpty())
        return {e, Action::None, {}};
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    Outcome out = reply("OK FSD-SET");
    out.action = Action::ForcedShutdown;
    return out;
}

Outcome NetCommandHandler::startTls(const NetSessionState &session) const
{
    if (session.tls)
        return error("ALREADY-SSL-MODE");
    if (!m_config.tlsConfigured())
        return error("FEATURE-NOT-CONFIGURED");
    Outcome out = reply("OK STARTTLS");
    out.action = Action::StartTls;
    return out;
}
