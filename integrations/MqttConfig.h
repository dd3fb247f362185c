#pragma once

#include <QString>
#include <QStringList>

class PlatformFile;

// The broker the run publishes to, [Mqtt] in platform.ini:
//
//   [Mqtt]  Url=mqtt://broker.lan:1883      or mqtts://HOST[:8883]; none: no broker
//           User=, Password=                the broker's login; the file then readable by its
//                                           owner only, as for the network server's users
//           CaFile=                         PEM of the broker's certificate authority (mqtts);
//                                           none: the system's
//           ClientId=kestrel-HOST-UPS
//           Topic=kestrel/HOST/UPS          the prefix of every topic
//           Discovery=homeassistant         Home Assistant's discovery prefix; empty: none
//           Commands=1                      test, beeper and cancel taken from TOPIC/command
struct MqttConfig
{
    QString host;
    quint16 port = 1883;
    bool tls = false;
    QString user;
    QString password;
    QString caFile;
    QString clientId;
    QString topic;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool commands = false;
    // What was wrong in the section, one sentence each, for the log; the rest still applies. A
    // URL that cannot be taken leaves the broker off.
    QStringList problems;

    bool enabled() const { return !host.isEmpty(); }
    // "mqtt://broker.lan:1883", for messages.
    QString brokerName() const;

    // `machine` and `upsName` make the default client id and topic.
    static MqttConfig from(const PlatformFile &file, const QString &machine,
                           const QString &upsName);
};
