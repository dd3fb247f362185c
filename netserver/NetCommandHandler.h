#pragma once

#include "common/UpsCommand.h"
#include "netserver/NetSessionState.h"
#include "netserver/NetworkLogin.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/ServedVariables.h"
#include "netserver/UpsSnapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>
#include <utility>

// Answers one request line of the network UPS protocol from the latest snapshot. Holds no
// connection: the server keeps one NetSessionState per client and carries out the action an
// answer asks for.
class NetCommandHandler
{
public:
    static inline const QString ProtocolVersion = QStringLiteral("1.3");

    enum class Action
    {
        None,
        Close,          // after the reply
        StartTls,       // after the reply, before reading on
        ForcedShutdown, // a primary set FSD
        InstantCommand, // send upsCommand on the UPS line
    };
    struct Outcome
    {
        QByteArray reply; // whole lines, each ended by LF; empty for an empty request
        Action action = Action::None;
        UpsCommand upsCommand;
        // The username and password name no user: the server slows the answer down and
        // counts the failure for the log.
        bool badCredentials = false;
        // What the event log notes of this request (a login, an instant command, FSD).
        QString logText;
    };
    struct InstantCommandInfo
    {
        QString name;
        // None for the switch-off: it asks for our own shutdown sequence, which sends the
        // configured switch-off command once this machine is ready to lose its power.
        std::optional<UpsCommand> upsCommand;
        QString description;
    };
    // How long an instant command's tracking id can be asked after.
    static constexpr std::chrono::hours TrackingLifetime{1};
    static constexpr int MaxTrackedCommands = 1000;

    explicit NetCommandHandler(NetworkServerConfig config);

    const NetworkServerConfig &config() const { return m_config; }
    void setSnapshot(const UpsSnapshot &snapshot);
    const UpsSnapshot &snapshot() const { return m_snapshot; }
    // The FSD latch: set by a primary's FSD or when our own shutdown begins.
    void setForcedShutdown(bool on);
    bool forcedShutdown() const { return m_forcedShutdown; }
    // A stage's own FSD (its index in the configuration's stages), beside the latch above.
    void setStageForced(int stage, bool on);
    // Our shutdown sequence no longer reads the UPS: the values are stale from now on.
    void setReadingStopped(bool stopped);
    // What LIST SETTING answers a local peer (the desktops of this machine), name and value
    // each; nobody else gets them.
    void setLocalSettings(QList<std::pair<QString, QString>> settings)
    {
        m_localSettings = std::move(settings);
    }

    // The variables served now under a served name (0: the main one, 1 + a stage's index),
    // sorted by name. While the data is stale only the status is served, and only once FSD is
    // set, so that the clients still see it; otherwise nothing.
    const QList<std::pair<QString, QString>> &variables(int served = 0) const
    {
        return m_served[served].variables;
    }
    QString statusText(int served = 0) const;
    // Which served name `name` is, in any case: 0 for the main one, 1 + the stage's index.
    std::optional<int> servedIndex(const QString &name) const;
    static const QList<InstantCommandInfo> &instantCommands();

    // logins: every connection logged in to any served name, this one included.
    Outcome handle(NetSessionState &session, QByteArrayView line, const NetworkLogins &logins);

private:
    Outcome get(const NetSessionState &session, const QStringList &words,
                const NetworkLogins &logins);
    Outcome list(const NetSessionState &session, const QStringList &words,
                 const NetworkLogins &logins) const;
    Outcome listSettings(const NetSessionState &session, const QString &ups) const;
    Outcome set(NetSessionState &session, const QStringList &words) const;
    Outcome instantCommand(const NetSessionState &session, const QStringList &words);
    Outcome login(NetSessionState &session, const QStringList &words) const;
    Outcome primary(NetSessionState &session, const QStringList &words, bool oldName) const;
    Outcome forcedShutdownRequest(const NetSessionState &session, const QStringList &words) const;
    Outcome startTls(const NetSessionState &session) const;
    Outcome credential(std::optional<QString> &slot, const NetSessionState &session,
                       const QStringList &words, const char *alreadySet, const char *invalid) const;

    bool isOurUps(const QString &name) const { return servedIndex(name).has_value(); }
    bool forcedFor(int served) const
    {
        return m_forcedShutdown || (served > 0 && m_stageForced[served - 1]);
    }
    // What the variables of a served name (0 the UPS's own, 1... its stages') are drawn from.
    ServedVariables::Source variableSource(int served = 0) const
    {
        return {m_snapshot, forcedFor(served), m_readingStopped};
    }
    bool stale() const { return variableSource().stale(); }
    // DATA-STALE is the answer about the UPS's values.
    bool answersStale(int served) const { return stale() && !forcedFor(served); }
    void refreshVariables();
    // True when the session's username and password name a user; compares in constant time.
    bool credentialsValid(const NetSessionState &session) const;
    // The configured right, never a local peer's.
    bool mayDo(const NetSessionState &session, const QString &right) const;
    QString track();
    bool tracked(const QString &id);

    NetworkServerConfig m_config;
    UpsSnapshot m_snapshot;
    bool m_forcedShutdown = false;
    bool m_readingStopped = false;
    QList<bool> m_stageForced;
    struct Served
    {
        QString name; // as configured
        QList<std::pair<QString, QString>> variables;
        QByteArray listVar; // the answer to LIST VAR for the name as configured
    };
    QList<Served> m_served; // the main name first, then each stage's
    QList<std::pair<QString, QString>> m_localSettings;
    struct Tracked
    {
        QString id;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Tracked> m_tracked; // oldest first
};
