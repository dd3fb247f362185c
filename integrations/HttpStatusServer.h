#pragma once

#include "common/UpsCommand.h"
#include "integrations/HttpConfig.h"
#include "integrations/HttpConnectionLimits.h"
#include "integrations/IntegrationState.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <optional>

class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

// The HTTP server of [Http]: /metrics for Prometheus, /api/v1/status as JSON, / the status
// page, and, when a user and password are configured, the UPS commands at
// POST /api/v1/command/NAME (the network tools' names: test.battery.start.quick,
// test.battery.stop, beeper.toggle). What it answers is drawn from the state it was last
// handed; each text is made once per change of it, at the first request that wants it.
class HttpStatusServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpStatusServer(HttpConfig config, QObject *parent = nullptr);

    // Listens on every configured address; false with *error naming each that failed (the
    // others still serve).
    bool start(QString *error);
    // The ports listened on, in the order of the configuration (0 for each that failed).
    QList<quint16> ports() const { return m_ports; }

    void setState(const IntegrationState &state);
    const HttpConnectionLimits &connectionLimits() const { return m_limits; }
    HttpConnectionLimits &connectionLimits() { return m_limits; }

signals:
    // A command asked for by an allowed request; `who` names the user and the address, for
    // the event log.
    void commandRequested(const UpsCommand &command, const QString &who);
    // A connection was closed at once: one too many in all, or from its address.
    void connectionRefused(const QHostAddress &peer, const QString &why);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answerCommand(const QString &name, const QHttpServerRequest &request, QTcpSocket *socket,
                       QHttpServerResponder &responder);
    const QByteArray &metrics();
    const QByteArray &statusJson();

    HttpConfig m_config;
    std::optional<QSslConfiguration> m_tls;
    HttpConnectionLimits m_limits;
    QList<quint16> m_ports;
    IntegrationState m_state;
    QByteArray m_metrics;
    bool m_metricsDue = true;
    QByteArray m_json;
    bool m_jsonDue = true;
};
