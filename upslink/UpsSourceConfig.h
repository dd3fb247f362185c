#pragma once

#include <QString>
#include <QStringList>

class PlatformFile;

// Which UPS the run follows, from the [Ups] section of platform.ini:
//
//   [Ups]  Monitor=upsname@host[:port]   a NUT server's UPS; empty or missing: the serial
//                                        line of Kestrel.ini
//          User=, Password=              the NUT user this machine logs in as (a secondary)
//          CertVerify=0                  1: the server must offer TLS and its certificate
//                                        must verify against CertPath
//          CertPath=                     a PEM file or a folder of them, relative to the
//                                        program folder
struct UpsSourceConfig
{
    static constexpr quint16 DefaultNutPort = 3493;

    QString upsName;
    QString host;
    quint16 port = DefaultNutPort;
    QString user;
    QString password;
    bool certVerify = false;
    QString certPath;
    // A local stream socket instead of host and port (a service on this machine): the peer's
    // user is the login, so no user, password or TLS.
    QString localSocket;
    // What was wrong in the section, one sentence each, for the log.
    QStringList problems;

    bool followsNut() const { return !upsName.isEmpty(); }
    // "myups@nas.local", as the port line shows it.
    QString monitorName() const { return upsName + QLatin1Char('@') + host; }
    // "myups@nas.local:3493".
    QString monitorAddress() const;

    // The UPS `upsName` of the server on the local socket `path`.
    static UpsSourceConfig forLocalSocket(const QString &upsName, const QString &path);

    // upsname@host[:port], host a name, an IPv4 address or a bracketed IPv6 one. False
    // when the text is none of these.
    static bool parseMonitor(const QString &text, UpsSourceConfig *config);

    // [Ups] of `file`; a missing file or section is the serial line. A Monitor that cannot be
    // read is the serial line too, named in problems.
    static UpsSourceConfig from(const PlatformFile &file);
};
