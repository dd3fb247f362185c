/*
 * Joins the HTTP status server to the controller in both directions: the feed's state flows out to
 * the server, and commands asked for over HTTP come back to the UPS link. fromPlatform returns
 * null when HTTP is not enabled, so callers must allow for that.
 */
#include "app/HttpWiring.h"

#include "app/MainController.h"
#include "integrations/HttpStatusServer.h"
#include "netserver/NetworkServerConfig.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

namespace {

QString commandText(const UpsCommand &command)
{
    switch (command.kind) {
    case UpsCommand::Kind::QuickTest:
        return QStringLiteral("a 10 s self-test");
    case UpsCommand::Kind::CancelTest:
        return QStringLiteral("the self-test cancelled");
    case UpsCommand::Kind::BeeperToggle:
        return QStringLiteral("the beeper toggled");
    default:
        return QStringLiteral("a UPS command");
    }
}

} // namespace

HttpWiring::HttpWiring(MainController &controller, HttpConfig config, const QString &upsName,
                       QObject *parent)
    : QObject(parent), m_feed(controller, upsName),
      m_server(std::make_unique<HttpStatusServer>(std::move(config)))
{
    UpsLink &link = controller.upsLink();
    // The feed signals changes only, so the server is given the present state once, before it
    // starts.
    m_server->setState(m_feed.state());
    connect(&m_feed, &IntegrationStateFeed::changed, m_server.get(), &HttpStatusServer::setState);
    connect(m_server.get(), &HttpStatusServer::commandRequested, &link,
            [&link](const UpsCommand &command, const QString &who) {
                // Written before the command is sent, so the log names who asked whatever becomes
                // of it.
                WriteLog(
                    QStringLiteral("Asked for over HTTP by %1: %2").arg(who, commandText(command)));
                link.sendCommand(command);
            });
    connect(m_server.get(), &HttpStatusServer::connectionRefused, this,
            [this](const QHostAddress &peer, const QString &why) {
                // The first at once, then a line a minute at most with how many there were.
                const QDateTime now = wallClock().now();
                // Counts the refusals since the last line. One at 0 s is logged as 1; those at 10,
                // 20 and 30 s are only counted; one at 65 s logs 4, with its own address and
                // reason.
                ++m_refused;
                if (m_refusalLogged.isValid() && m_refusalLogged.secsTo(now) < 60)
                    return;
                WriteLog(QStringLiteral("HTTP connection from %1 refused: %2 (%3 refused)")
                             .arg(peer.toString(), why)
                             .arg(m_refused),
                         Priority::Warning);
                m_refusalLogged = now;
                m_refused = 0;
            });
    QString error;
    // Started last, with the handlers connected. A failure is logged and the object stays.
    if (!m_server->start(&error))
        WriteLog(error, Priority::Err);
}

std::unique_ptr<HttpWiring> HttpWiring::fromPlatform(MainController &controller,
                                                     const PlatformFile &file)
{
    HttpConfig config = HttpConfig::from(file);
    // Reported before the enabled() test, so a faulty section is heard of even when HTTP stays
    // off.
    for (const QString &problem : config.problems)
        WriteLog(problem, Priority::Warning);
    if (!config.enabled())
        return nullptr;
    // The name the network server and the broker give the UPS.
    return std::make_unique<HttpWiring>(controller, std::move(config),
                                        NetworkServerConfig::from(file).upsName);
}

HttpWiring::~HttpWiring() = default;
