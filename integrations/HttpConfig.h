#pragma once

#include "netserver/NetworkServerConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

class PlatformFile;

// The HTTP server's part of platform.ini:
//
//   [Http]  Listen=127.0.0.1:9199      one or more address:port, comma-separated; none: off
//           User=, Password=           both set: the UPS commands may be asked for, with HTTP
//                                      Basic, over TLS or from a loopback address
//           Certificate=, Key=         PEM files (relative to the program folder): HTTPS
struct HttpConfig
{
    using Endpoint = NetworkServerConfig::Endpoint;

    QList<Endpoint> listen;
    QString user;
    QString password;
    QString certificateFile;
    QString keyFile;
    // What was wrong in the file, one sentence each, for the log; the rest still applies.
    QStringList problems;

    bool enabled() const { return !listen.isEmpty(); }
    bool commandsEnabled() const { return !user.isEmpty() && !password.isEmpty(); }
    bool tlsConfigured() const { return !certificateFile.isEmpty() && !keyFile.isEmpty(); }

    static HttpConfig from(const PlatformFile &file);
};
