#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class PlatformFile;

// The network server's part of platform.ini:
//
//   [Network]       Listen=127.0.0.1:3493, [::1]:3493   one or more address:port, comma-separated;
//                                                       none: the server is off
//                   Name=kestrel                        the UPS name clients use
//                   HostSync=15                         seconds the last shutdown step waits
//                                                       for the clients to log out
//                   Description=...                     the UPS description clients are shown
//                   Certificate=, Key=                  PEM files (relative to the program
//                                                       folder) that enable STARTTLS
//                   RequireTls=1                        credentials only after STARTTLS
//   [NetworkUsers]  NAME=ROLE:PASSWORD                  ROLE is secondary or primary
//   [NetworkRights] NAME=fsd,set,beeper.toggle,...      what a user may do; unlisted users
//                                                       keep their role's default (a primary
//                                                       everything, a secondary nothing)
//   [NetworkStages] NAME=SECONDS_LEFT                   a UPS of its own, Name-NAME, whose
//                                                       status gets FSD once the countdown's
//                                                       time left falls to SECONDS_LEFT
struct NetworkServerConfig
{
    enum class Role
    {
        Secondary,
        Primary
    };
    struct User
    {
        Role role = Role::Secondary;
        QString password;
        // What the user may do (FsdRight, SetRight, instant command names); nothing: its
        // role's default.
        std::optional<QSet<QString>> rights;
    };
    struct Endpoint
    {
        QHostAddress address;
        quint16 port = 0;
        friend bool operator==(const Endpoint &, const Endpoint &) = default;
    };

    // A group of machines that goes down before the rest: its secondaries monitor the UPS
    // served as `upsName`-`name`, which is our UPS but for the FSD it gets earlier.
    struct Stage
    {
        QString name;
        int secondsLeft = 0;
        friend bool operator==(const Stage &, const Stage &) = default;
    };
    // How many connections the server holds, in all and per address; the last keptForNew
    // places only an address may take that holds no connection without a login.
    struct Caps
    {
        int total = 0;
        int perAddress = 0;
        int keptForNew = 0;
    };

    static constexpr std::chrono::seconds DefaultHostSync{15};
    // The largest rack the server is measured with: each of its machines holds one login.
    static constexpr int RackMachines = 250;
    static constexpr int MinPerAddress = 20;
    // An administrator's tools (upsc, upsrw, upscmd) beside a machine's monitors.
    static constexpr int AdminPlaces = 5;
    static constexpr int MaxStageSeconds = 86400;
    static inline const QString FsdRight = QStringLiteral("fsd");
    static inline const QString SetRight = QStringLiteral("set");

    QList<Endpoint> listen;
    QString upsName = QStringLiteral("kestrel");
    QString description = QStringLiteral("Unavailable");
    std::chrono::seconds hostSync = DefaultHostSync;
    QMap<QString, User> users; // by name, as spelt
    QList<Stage> stages;       // as listed; platform.ini's keys are one whatever their case
    QString certificateFile;
    QString keyFile;
    // USERNAME and PASSWORD are refused on a connection that has not switched to TLS.
    bool requireTls = false;
    // How long the answer to an address's first failed login waits; each further one waits
    // twice as long. Not in platform.ini.
    std::chrono::milliseconds loginFailureDelay{1000};
    // A connection is closed when a line is not whole this long after its first byte, or when
    // it has not logged in and sends nothing for idleWithoutLogin: so a few bytes now and then
    // hold no place. Not in platform.ini.
    std::chrono::seconds lineTimeout{10};
    std::chrono::seconds idleWithoutLogin{30};
    // What was wrong in the file, one sentence each, for the log; the rest still applies.
    QStringList problems;

    bool enabled() const { return !listen.isEmpty(); }
    bool tlsConfigured() const { return !certificateFile.isEmpty() && !keyFile.isEmpty(); }
    // The user's own list when it has one, else everything for a primary and nothing for a
    // secondary. False for an unknown user.
    bool mayDo(const QString &user, const QString &right) const;
    // One machine may run a monitor per user on each served UPS, and an administrator's tools
    // beside them; the whole holds a rack of RackMachines and one such machine more.
    Caps caps() const;
    // The UPS names served: upsName, then each stage's.
    QStringList servedNames() const;
    QString stageUpsName(const Stage &stage) const { return upsName + u'-' + stage.name; }
    // Every name a rights list may hold.
    static QStringList rightNames();

    // The sections above of `file`. A missing file or key gives the default; a wrong entry is
    // left out and named in problems. Users in a file that others may read add a warning to
    // problems.
    static NetworkServerConfig from(const PlatformFile &file);

    // "host:port" or "[v6-host]:port"; false when it is neither.
    static bool parseEndpoint(const QString &text, Endpoint *endpoint);
};
