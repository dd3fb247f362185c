#pragma once

#include "integrations/HttpConfig.h"

#include <QByteArray>
#include <QHostAddress>

// Whether an HTTP request may ask for a UPS command. The server is read-only unless [Http]
// has a user and a password; a command then needs them in HTTP Basic, on a TLS connection or
// from a loopback address (a password is never taken in the clear over a network), and a
// browser may not be led to send one from another site's page.
class HttpCommandAccess
{
public:
    enum class Verdict
    {
        Allowed,
        CommandsOff,        // no user and password configured: 403
        NeedsTlsOrLoopback, // plain HTTP from another machine: 403
        OtherSite,          // the Origin is not this server: 403
        BadCredentials,     // missing or wrong Basic credentials: 401
    };
    struct Request
    {
        bool encrypted = false;
        QHostAddress peer;
        QByteArray authorization; // the header's value
        QByteArray origin;        // empty when the request has none
        QByteArray host;          // the Host header
    };

    static Verdict decide(const HttpConfig &config, const Request &request);
    // For the answer's body and the log.
    static const char *reason(Verdict verdict);
};
