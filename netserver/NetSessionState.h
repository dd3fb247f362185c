#pragma once

#include <QString>

#include <optional>

// What one client connection has told the server.
struct NetSessionState
{
    QString peerAddress;
    std::optional<QString> username;
    std::optional<QString> password;
    bool loggedIn = false;
    // The served name logged in to: 0 for the main one, 1 + a stage's index.
    int served = 0;
    bool primary = false; // sent PRIMARY (or MASTER) with a primary user's credentials
    bool tls = false;
    bool tracking = false; // SET TRACKING ON: instant commands answer with an id to ask after
    // A local peer's login, from the socket's credentials: logged in by being who it is, and
    // a secondary whatever the configured users say.
    std::optional<QString> peerUser;
};
