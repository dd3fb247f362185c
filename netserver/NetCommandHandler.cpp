/*
 * Turns one line of the text protocol into an Outcome: the reply to send and what the caller must
 * do, log or count as a failed login. Nothing is carried out here: starting TLS, closing,
 * commanding the UPS and shutting down are left to the caller as an action. handle() splits the
 * line, picks a method by the first word and passes it the session, which holds what the client
 * has said so far. The setters bring in the UPS's state and rebuild the variable lists that GET
 * and LIST answer from.
 */
#include "netserver/NetCommandHandler.h"

#include "common/NetWords.h"
#include "common/SecretCompare.h"
#include "netserver/ServedVariables.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

#ifndef KESTREL_VERSION
// Used when the build does not define the version; it has to be a string literal, as VER's answer
// joins it to the text before it.
#define KESTREL_VERSION "0"
#endif

namespace {

using Outcome = NetCommandHandler::Outcome;
using Role = NetworkServerConfig::Role;

// Adds the newline that ends each line of the protocol, so callers pass the text without one.
Outcome reply(const QByteArray &line)
{
    return {line + '\n', NetCommandHandler::Action::None, {}, false, {}};
}

Outcome error(const char *word)
{
    return reply(QByteArray("ERR ") + word);
}

// A wrong password and a missing right both read ACCESS-DENIED to the client. The flag lets the
// caller tell them apart, as only the first is a failed login.
Outcome badCredentials()
{
    Outcome out = error("ACCESS-DENIED");
    out.badCredentials = true;
    return out;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// For the log, as name@address; a session without a name gives an empty part before the @.
QString who(const NetSessionState &session)
{
    return session.username.value_or(QString()) + u'@' + session.peerAddress;
}

} // namespace

// The order of servedNames() fixes the index by which sessions and logins refer to a served name.
// m_served has to be filled before refreshVariables(), which only goes through the entries already
// there.
NetCommandHandler::NetCommandHandler(NetworkServerConfig config) : m_config(std::move(config))
{
    m_stageForced.fill(false, m_config.stages.size());
    for (const QString &name : m_config.servedNames())
        m_served.append({name, {}, {}});
    refreshVariables();
}

const QList<NetCommandHandler::InstantCommandInfo> &NetCommandHandler::instantCommands()
{
    // Sorted by name, as they are listed; the descriptions are the network tools' own.
    using Kind = UpsCommand::Kind;
    // An entry without a UpsCommand is not sent to the UPS as such: instantCommand() turns it into
    // a forced shutdown of this machine's side.
    static const QList<InstantCommandInfo> commands{
        {QStringLiteral("beeper.toggle"), UpsCommand::of(Kind::BeeperToggle),
         QStringLiteral("Toggle the UPS beeper")},
        {QStringLiteral("shutdown.return"), std::nullopt,
         QStringLiteral("Turn off the load and return when power is back")},
        {QStringLiteral("shutdown.stop"), UpsCommand::of(Kind::CancelSwitchOff),
         QStringLiteral("Stop a shutdown in progress")},
        {QStringLiteral("test.battery.start.deep"), UpsCommand::of(Kind::DeepTest),
         QStringLiteral("Start a deep battery test")},
        {QStringLiteral("test.battery.start.quick"), UpsCommand::of(Kind::QuickTest),
         QStringLiteral("Start a quick battery test")},
        {QStringLiteral("test.battery.stop"), UpsCommand::of(Kind::CancelTest),
         QStringLiteral("Stop the battery test")},
    };
    return commands;
}

// Like the other setters, it rebuilds the lists at once; a change of state without that would
// leave clients reading the old values.
void NetCommandHandler::setSnapshot(const UpsSnapshot &snapshot)
{
    m_snapshot = snapshot;
    refreshVariables();
}

void NetCommandHandler::setForcedShutdown(bool on)
{
    m_forcedShutdown = on;
    refreshVariables();
}

// `stage` is the position in the configured stages, from 0; it is not checked here, so the caller
// must stay within their count.
void NetCommandHandler::setStageForced(int stage, bool on)
{
    m_stageForced[stage] = on;
    refreshVariables();
}

void NetCommandHandler::setReadingStopped(bool stopped)
{
    m_readingStopped = stopped;
    refreshVariables();
}

QString NetCommandHandler::statusText(int served) const
{
    return ServedVariables::statusText(variableSource(served));
}

// Prepares the whole LIST VAR answer of each served name when the state changes, so that many
// clients polling between two readings cost only a copy. A line reads VAR, the UPS, the variable's
// name and the quoted value.
void NetCommandHandler::refreshVariables()
{
    for (int served = 0; served < m_served.size(); ++served) {
        Served &out = m_served[served];
        out.variables = ServedVariables::list(variableSource(served));
        const QByteArray ups = utf8(out.name);
        out.listVar = "BEGIN LIST VAR " + ups + '\n';
        for (const auto &[name, value] : out.variables)
            out.listVar += "VAR " + ups + ' ' + utf8(name) + ' ' + NetWords::quoted(value) + '\n';
        out.listVar += "END LIST VAR " + ups + '\n';
    }
}

// Names match in any case, and the first match wins. The result indexes m_served and is what a
// login keeps as its UPS.
std::optional<int> NetCommandHandler::servedIndex(const QString &name) const
{
    for (int served = 0; served < m_served.size(); ++served) {
        if (name.compare(m_served[served].name, Qt::CaseInsensitive) == 0)
            return served;
    }
    return std::nullopt;
}

// Call it only after credentialsValid(): it reads the user name without looking whether there is
// one. Users of the local socket hold none of these rights, whatever the configuration says of a
// user with the same name.
bool NetCommandHandler::mayDo(const NetSessionState &session, const QString &right) const
{
    return !session.peerUser && m_config.mayDo(*session.username, right);
}

// A local peer is known by its socket, so no password is compared: it only has to have given its
// own user name. The others need both name and password.
bool NetCommandHandler::credentialsValid(const NetSessionState &session) const
{
    if (session.peerUser)
        return session.username == session.peerUser;
    if (!session.username || !session.password)
        return false;
    const auto it = m_config.users.constFind(*session.username);
    // An unknown name costs the same comparison as a known one.
    const QString expected =
        it == m_config.users.cend() ? QString(session.password->size(), u'\0') : it->password;
    return sameSecret(expected.toUtf8(), session.password->toUtf8()) && it != m_config.users.cend();
}

// Entries are added at the back, so the front is the oldest. Expired ones go first, and at
// MaxTrackedCommands the oldest makes room, so the queue does not outgrow that number. The steady
// clock keeps lifetimes right when the system time is changed.
QString NetCommandHandler::track()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_tracked.empty() && (now - m_tracked.front().at > TrackingLifetime ||
                                  int(m_tracked.size()) >= MaxTrackedCommands))
        m_tracked.pop_front();
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_tracked.push_back({id, now});
    return id;
}

// Expired ids are dropped before the search, so an id past its lifetime is unknown even if no
// command came in between.
bool NetCommandHandler::tracked(const QString &id)
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_tracked.empty() && now - m_tracked.front().at > TrackingLifetime)
        m_tracked.pop_front();
    return std::any_of(m_tracked.cbegin(), m_tracked.cend(), [&id](const Tracked &t) {
        return t.id.compare(id, Qt::CaseInsensitive) == 0;
    });
}

// Dispatches in three groups: requests without arguments, those that need no credentials here, and
// those that need a user name and password. An unknown word is reported as such before any
// credentials are asked for.
Outcome NetCommandHandler::handle(NetSessionState &session, QByteArrayView line,
                                  const NetworkLogins &logins)
{
    const auto parsed = NetWords::split(line);
    if (!parsed)
        return error("INVALID-ARGUMENT");
    const QStringList &words = *parsed;
    // A line without words gets an empty Outcome: no reply and no action.
    if (words.isEmpty())
        return {};
    // Only the command is folded to upper case here; the arguments keep their spelling, as
    // passwords and variable names depend on it.
    const QString command = words[0].toUpper();
    const qsizetype args = words.size() - 1;
    const auto is = [&command](const char *name) { return command == QLatin1String(name); };

    // Requests without arguments refuse any; the others take extra words as the network
    // tools' own server does: GET, LIST, SET VAR and INSTCMD ignore them.
    if (is("VER") || is("NETVER") || is("PROTVER") || is("HELP") || is("LOGOUT")) {
        if (args != 0)
            return error("INVALID-ARGUMENT");
        if (is("VER"))
            return reply("Kestrel Monitor network UPS server " KESTREL_VERSION);
        if (is("HELP"))
            return reply("Commands: HELP VER NETVER PROTVER GET LIST SET INSTCMD LOGIN LOGOUT "
                         "USERNAME PASSWORD PRIMARY MASTER FSD STARTTLS");
        // The goodbye and the request to close come in one Outcome, so that the caller can send
        // the first before doing the second.
        if (is("LOGOUT")) {
            Outcome out = reply("OK Goodbye");
            out.action = Action::Close;
            return out;
        }
        return reply(utf8(ProtocolVersion));
    }
    if (is("GET"))
        return get(session, words, logins);
    if (is("LIST"))
        return list(session, words, logins);
    if (is("STARTTLS"))
        return startTls(session);
    if (is("USERNAME"))
        return credential(session.username, session, words, "ALREADY-SET-USERNAME",
                          "INVALID-USERNAME");
    if (is("PASSWORD"))
        return credential(session.password, session, words, "ALREADY-SET-PASSWORD",
                          "INVALID-PASSWORD");

    const bool needsUser =
        is("LOGIN") || is("PRIMARY") || is("MASTER") || is("FSD") || is("SET") || is("INSTCMD");
    if (!needsUser)
        return error("UNKNOWN-COMMAND");
    // Only looks whether name and password were given. Whether they are right is for the methods
    // below, each of which reports its own argument errors first.
    if (!session.username)
        return error("USERNAME-REQUIRED");
    if (!session.password)
        return error("PASSWORD-REQUIRED");
    if (is("LOGIN"))
        return login(session, words);
    if (is("PRIMARY") || is("MASTER"))
        return primary(session, words, is("MASTER"));
    if (is("FSD"))
        return forcedShutdownRequest(session, words);
    if (is("SET"))
        return set(session, words);
    // INSTCMD is the only command left at this point; one added to needsUser needs its own branch
    // above.
    return instantCommand(session, words);
}

// Serves USERNAME and PASSWORD alike: `slot` is the session's own field for one of them. The value
// is stored without being compared, so a wrong one shows only at the first command that calls
// credentialsValid().
Outcome NetCommandHandler::credential(std::optional<QString> &slot, const NetSessionState &session,
                                      const QStringList &words, const char *alreadySet,
                                      const char *invalid) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    // Credentials in the clear are refused before they are kept.
    if (m_config.requireTls && !session.tls)
        return error("ACCESS-DENIED");
    // Each can be given once per session: a client cannot try another password without connecting
    // again.
    if (slot)
        return error(alreadySet);
    if (words[1].isEmpty())
        return error(invalid);
    slot = words[1];
    return reply("OK");
}

Outcome NetCommandHandler::get(const NetSessionState &session, const QStringList &words,
                               const NetworkLogins &logins)
{
    if (words.size() < 2)
        return error("INVALID-ARGUMENT");
    const QString what = words[1].toUpper();
    // Comes before the general word count, as TRACKING names no UPS: alone it asks for the
    // session's setting, with an id for the fate of that command.
    if (what == QLatin1String("TRACKING")) {
        if (words.size() == 2)
            return reply(session.tracking ? "ON" : "OFF");
        if (!session.tracking)
            return error("FEATURE-NOT-CONFIGURED");
        // Our commands are done once they are on the UPS line: the UPS acknowledges none.
        return tracked(words[2]) ? reply("SUCCESS") : error("UNKNOWN");
    }
    if (words.size() < 3)
        return error("INVALID-ARGUMENT");
    const QString &ups = words[2];
    const QByteArray upsBytes = utf8(ups);

    const std::optional<int> served = servedIndex(ups);
    // These two do not depend on a reading, so they are answered before the check for stale data.
    if (what == QLatin1String("NUMLOGINS") || what == QLatin1String("UPSDESC")) {
        if (!served)
            return error("UNKNOWN-UPS");
        if (what == QLatin1String("NUMLOGINS"))
            return reply("NUMLOGINS " + upsBytes + ' ' +
                         QByteArray::number(std::count_if(
                             logins.cbegin(), logins.cend(),
                             [&served](const NetworkLogin &l) { return l.served == *served; })));
        return reply("UPSDESC " + upsBytes + ' ' + NetWords::quoted(m_config.description));
    }
    const bool known = what == QLatin1String("VAR") || what == QLatin1String("TYPE") ||
                       what == QLatin1String("DESC") || what == QLatin1String("CMDDESC");
    // The words are counted before the UPS is looked up: GET VAR with an unknown UPS and no
    // variable is INVALID-ARGUMENT, not UNKNOWN-UPS.
    if (!known || words.size() < 4)
        return error("INVALID-ARGUMENT");
    if (!served)
        return error("UNKNOWN-UPS");
    if (answersStale(*served))
        return error("DATA-STALE");
    const QString &name = words[3];
    // The answer repeats the UPS and variable as the client spelled them, so that it can match the
    // answer to its request.
    const QByteArray head = what.toLatin1() + ' ' + upsBytes + ' ' + utf8(name) + ' ';
    // An unknown variable is no error here: it gets the same text as one without a description.
    if (what == QLatin1String("DESC")) {
        const auto it = ServedVariables::info().constFind(name);
        const char *description = it == ServedVariables::info().cend() ? nullptr : it->description;
        return reply(head + NetWords::quoted(QString::fromLatin1(
                                description ? description : "Description unavailable")));
    }
    if (what == QLatin1String("CMDDESC")) {
        QString description = QStringLiteral("Description unavailable");
        for (const InstantCommandInfo &c : instantCommands()) {
            if (c.name == name)
                description = c.description;
        }
        return reply(head + NetWords::quoted(description));
    }
    // Only VAR and TYPE get this far. Both need the variable to be served now; TYPE then answers
    // NUMBER, or STRING with the longest length.
    for (const auto &[var, value] : variables(*served)) {
        if (var != name)
            continue;
        if (what == QLatin1String("VAR"))
            return reply(head + NetWords::quoted(value));
        return reply(head + (ServedVariables::info()[name].number
                                 ? QByteArray("NUMBER")
                                 : "STRING:" + QByteArray::number(ServedVariables::StringLength)));
    }
    // Once the UPS is no longer read only the status is served; the rest is stale.
    return error(stale() ? "DATA-STALE" : "VAR-NOT-SUPPORTED");
}

// Each list is framed by a BEGIN and an END line that repeat the request. Errors are returned
// before any frame is built, so a client does not get half a list.
Outcome NetCommandHandler::list(const NetSessionState &session, const QStringList &words,
                                const NetworkLogins &logins) const
{
    if (words.size() < 2)
        return error("INVALID-ARGUMENT");
    const QString what = words[1].toUpper();
    if (what == QLatin1String("SETTING"))
        return words.size() < 3 ? error("INVALID-ARGUMENT") : listSettings(session, words[2]);
    // Needs no UPS name, so it is answered before one is looked up.
    if (what == QLatin1String("UPS")) {
        QByteArray body = "BEGIN LIST UPS\n";
        for (const Served &served : m_served)
            body +=
                "UPS " + utf8(served.name) + ' ' + NetWords::quoted(m_config.description) + '\n';
        return {body + "END LIST UPS\n", Action::None, {}, false, {}};
    }
    const bool perVariable = what == QLatin1String("ENUM") || what == QLatin1String("RANGE");
    const bool perUps = what == QLatin1String("VAR") || what == QLatin1String("RW") ||
                        what == QLatin1String("CMD") || what == QLatin1String("CLIENT");
    if (!perVariable && !perUps)
        return error("INVALID-ARGUMENT");
    // ENUM and RANGE ask about one variable and need its name as a fourth word; the other lists
    // stop at the UPS.
    if (words.size() < (perVariable ? 4 : 3))
        return error("INVALID-ARGUMENT");
    const QString &ups = words[2];
    const std::optional<int> served = servedIndex(ups);
    if (!served)
        return error("UNKNOWN-UPS");

    QByteArray query = what.toLatin1() + ' ' + utf8(ups);
    if (perVariable)
        query += ' ' + utf8(words[3]);
    QByteArray body;
    // Only this list can be stale: commands and clients are known without a reading.
    if (what == QLatin1String("VAR")) {
        if (answersStale(*served))
            return error("DATA-STALE");
        // Written once per reading for the name as configured; a client that spells it
        // otherwise gets its own spelling back.
        if (ups == m_served[*served].name)
            return {m_served[*served].listVar, Action::None, {}, false, {}};
        for (const auto &[name, value] : variables(*served))
            body += "VAR " + utf8(ups) + ' ' + utf8(name) + ' ' + NetWords::quoted(value) + '\n';
    } else if (what == QLatin1String("CMD")) {
        for (const InstantCommandInfo &c : instantCommands())
            body += "CMD " + utf8(ups) + ' ' + utf8(c.name) + '\n';
    } else if (what == QLatin1String("CLIENT")) {
        // One line per login, so an address with two sessions on this UPS appears twice.
        for (const NetworkLogin &login : logins) {
            if (login.served == *served)
                body += "CLIENT " + utf8(ups) + ' ' + utf8(login.address) + '\n';
        }
    } else if (perVariable && !ServedVariables::info().contains(words[3])) {
        // A known variable leaves the body empty and gets just the two frame lines; only an
        // unknown one is an error.
        return error("VAR-NOT-SUPPORTED");
    }
    // RW, ENUM and RANGE: nothing here is writable.
    return {"BEGIN LIST " + query + '\n' + body + "END LIST " + query + '\n',
            Action::None,
            {},
            false,
            {}};
}

Outcome NetCommandHandler::listSettings(const NetSessionState &session, const QString &ups) const
{
    // Our own request, beside the protocol's: the service's settings for the desktops of this
    // machine, which cannot read its files.
    if (!session.peerUser)
        return error("ACCESS-DENIED");
    if (!isOurUps(ups))
        return error("UNKNOWN-UPS");
    // The same words open each setting's line and close the frame, so the three cannot drift
    // apart.
    const QByteArray query = "SETTING " + utf8(ups);
    QByteArray body;
    for (const auto &[name, value] : m_localSettings)
        body += query + ' ' + utf8(name) + ' ' + NetWords::quoted(value) + '\n';
    return {"BEGIN LIST " + query + '\n' + body + "END LIST " + query + '\n',
            Action::None,
            {},
            false,
            {}};
}

// Handles TRACKING, which changes the session, and VAR, which changes nothing: a VAR request that
// passes all the checks still ends in READONLY.
Outcome NetCommandHandler::set(NetSessionState &session, const QStringList &words) const
{
    if (words.size() < 3)
        return error("INVALID-ARGUMENT");
    const QString what = words[1].toUpper();
    // Switches a flag of this session alone, and is answered before the credentials are compared.
    if (what == QLatin1String("TRACKING")) {
        const QString onOff = words[2].toUpper();
        if (onOff != QLatin1String("ON") && onOff != QLatin1String("OFF"))
            return error("INVALID-ARGUMENT");
        session.tracking = onOff == QLatin1String("ON");
        return reply("OK");
    }
    if (what != QLatin1String("VAR") || words.size() < 5)
        return error("INVALID-ARGUMENT");
    // The order decides what a client learns: until its credentials hold, it hears nothing about
    // the UPS, the rights or the variables.
    if (!credentialsValid(session))
        return badCredentials();
    if (!isOurUps(words[2]))
        return error("UNKNOWN-UPS");
    if (stale())
        return error("DATA-STALE");
    if (!mayDo(session, NetworkServerConfig::SetRight))
        return error("ACCESS-DENIED");
    const auto &vars = variables();
    const bool served = std::any_of(vars.cbegin(), vars.cend(),
                                    [&words](const auto &v) { return v.first == words[3]; });
    if (!served)
        return error("VAR-NOT-SUPPORTED");
    return error("READONLY");
}

// Checks credentials, UPS, reading, command and right in that order, then hands the command to the
// caller. OK therefore means accepted, not carried out.
Outcome NetCommandHandler::instantCommand(const NetSessionState &session, const QStringList &words)
{
    // A value after the command's name is taken and left unused: none of ours takes one.
    if (words.size() < 3)
        return error("INVALID-ARGUMENT");
    if (!credentialsValid(session))
        return badCredentials();
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    // Nothing goes to a UPS that is not read, our own shutdown's included.
    if (stale())
        return error("DATA-STALE");
    // Command names must match exactly, unlike UPS names, which match in any case.
    const auto c =
        std::find_if(instantCommands().cbegin(), instantCommands().cend(),
                     [&words](const InstantCommandInfo &i) { return i.name == words[2]; });
    if (c == instantCommands().cend())
        return error("CMD-NOT-SUPPORTED");
    // Each command's name is itself the right that allows it, so a command added to the list can
    // be granted without a change here.
    if (!mayDo(session, c->name))
        return error("ACCESS-DENIED");
    // Once our shutdown has begun the UPS must switch off in the end: a cancel would leave
    // this machine halted with its power on, never to start again when mains returns.
    if (c->upsCommand == UpsCommand::of(UpsCommand::Kind::CancelSwitchOff) && m_forcedShutdown)
        return error("INSTCMD-FAILED");
    // An id is made only now, after the last check, so a refused command leaves none behind. With
    // tracking on, the client gets it after OK TRACKING and can ask for it with GET TRACKING.
    Outcome out = session.tracking ? reply("OK TRACKING " + utf8(track())) : reply("OK");
    out.action = c->upsCommand ? Action::InstantCommand : Action::ForcedShutdown;
    if (c->upsCommand)
        out.upsCommand = *c->upsCommand;
    out.logText = QStringLiteral("Network command %1 by %2").arg(c->name, who(session));
    return out;
}

// Binds the session to one served name, which may also be a stage's; NUMLOGINS and CLIENT then go
// by that index.
Outcome NetCommandHandler::login(NetSessionState &session, const QStringList &words) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (!credentialsValid(session))
        return badCredentials();
    const std::optional<int> served = servedIndex(words[1]);
    if (!served)
        return error("UNKNOWN-UPS");
    // A second LOGIN is refused even for another UPS, so a session counts once.
    if (session.loggedIn)
        return error("ALREADY-LOGGED-IN");
    session.loggedIn = true;
    session.served = *served;
    Outcome out = reply("OK");
    // Index 0 is the first served name and goes without mention; a login to any other says which.
    out.logText =
        *served == 0
            ? QStringLiteral("Network login by %1").arg(who(session))
            : QStringLiteral("Network login by %1 to %2").arg(who(session), m_served[*served].name);
    return out;
}

// PRIMARY and MASTER do the same and differ only in the word of the answer, so that older clients
// read the one they expect.
Outcome NetCommandHandler::primary(NetSessionState &session, const QStringList &words,
                                   bool oldName) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (!credentialsValid(session))
        return badCredentials();
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    // Asks for the role in the configuration, not for a single right. The local peer is refused
    // first, so its name is not looked up among the configured users.
    if (session.peerUser || m_config.users.value(*session.username).role != Role::Primary)
        return error("ACCESS-DENIED");
    session.primary = true;
    return reply(oldName ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED");
}

// The right comes from the configuration: the session need not have asked for PRIMARY before.
// Unlike INSTCMD, it does not look whether the UPS is still being read.
Outcome NetCommandHandler::forcedShutdownRequest(const NetSessionState &session,
                                                 const QStringList &words) const
{
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (!credentialsValid(session))
        return badCredentials();
    if (!isOurUps(words[1]))
        return error("UNKNOWN-UPS");
    if (!mayDo(session, NetworkServerConfig::FsdRight))
        return error("ACCESS-DENIED");
    // Only asks for the shutdown. The flag that the variables and the refusal of shutdown.stop go
    // by changes when setForcedShutdown() is called.
    Outcome out = reply("OK FSD-SET");
    out.action = Action::ForcedShutdown;
    out.logText = QStringLiteral("Network FSD by %1").arg(who(session));
    return out;
}

// Needs no user, since a client should encrypt the connection before it sends its password; with
// requireTls, credential() insists on it.
Outcome NetCommandHandler::startTls(const NetSessionState &session) const
{
    if (session.tls)
        return error("ALREADY-SSL-MODE");
    if (!m_config.tlsConfigured())
        return error("FEATURE-NOT-CONFIGURED");
    // This reply still belongs to the unencrypted stream: the client starts its handshake once it
    // has read it, so it has to go out before TLS begins.
    Outcome out = reply("OK STARTTLS");
    out.action = Action::StartTls;
    return out;
}
