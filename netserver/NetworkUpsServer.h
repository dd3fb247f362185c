#pragma once

#include "netserver/LoginThrottle.h"
#include "netserver/MinuteTally.h"
#include "netserver/NetCommandHandler.h"
#include "netserver/NetPoller.h"
#include "netserver/NetworkLogin.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkStages.h"
#include "netserver/UpsSnapshot.h"
#include "platform/JournalLine.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class NetListener;
class NetStream;

// Serves the UPS to other machines in the network UPS protocol, on the event loop. Off
// unless the configuration names addresses to listen on; the coordinator then calls start(),
// feeds update() at each decoded reply and connects the signals.
class NetworkUpsServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxLineLength = 1024;
    // Requests are answered in order while less than this waits to be sent; beyond it the
    // connection's requests wait (and, through TCP, the client) until the client reads.
    static constexpr qint64 OutputHighWater = 64 * 1024;
    // Requests of one connection answered before the others get their turn.
    static constexpr int MaxAnswersAtOnce = 200;
    // What is read from a client at a time.
    static constexpr qsizetype ReadChunk = 16 * 1024;
    // Without a complete line and without reading anything we sent for this long, a
    // logged-in connection is closed; a monitoring client polls every few seconds. One that
    // has not logged in has the configuration's idleWithoutLogin.
    static constexpr std::chrono::seconds IdleTimeout{120};
    static constexpr std::chrono::milliseconds IdleSweepInterval{5000};

    explicit NetworkUpsServer(NetworkServerConfig config, QObject *parent = nullptr);
    ~NetworkUpsServer() override;

    // Listens on every configured address; one that cannot be bound is logged and left out.
    // Also logs what the configuration's loading found wrong. True when one address listens.
    bool start();
    // The addresses listened on, with the ports actually bound (a configured port 0 picks one).
    QList<NetworkServerConfig::Endpoint> listening() const;

    // Serves a connected local stream socket (taken over; closed when refused) whose peer is
    // the local user `user`, logged in as that user and a secondary. False when refused.
    bool serveLocal(qintptr descriptor, const QString &user);

    void update(const UpsSnapshot &snapshot);
    // The settings a local peer may list (LIST SETTING), name and value each.
    void setLocalSettings(QList<std::pair<QString, QString>> settings)
    {
        m_handler.setLocalSettings(std::move(settings));
    }
    // Our own shutdown sequence has begun: ups.status shows FSD from now on, and as the UPS is
    // no longer read, nothing else is served.
    void beginShutdown();
    // Mains is normal after our power-off was refused: the shutdown is called off, and the
    // clients read the UPS again, without FSD, as a client that starts now must.
    void endShutdown();
    bool forcedShutdown() const { return m_handler.forcedShutdown(); }

    // Calls next once, when no client is logged in any more or after limit, whichever comes
    // first; at once when none is logged in now. A second call replaces a pending one.
    void waitForClientsThen(std::function<void()> next, std::chrono::seconds limit);
    const NetworkServerConfig &config() const { return m_handler.config(); }
    // The configured HostSync limit.
    std::chrono::seconds hostSync() const { return m_handler.config().hostSync; }

    // Bounds that keep a flood of clients from starving the event loop or the memory, sized
    // from the configuration (NetworkServerConfig::caps). One host cannot take every place: a
    // secondary that reconnects during an outage from another machine still finds room. The
    // last keptForNew places only an address may take that holds no connection without a
    // login (a new one, or a secondary's machine whose upsmon is logged in): hosts holding many
    // cannot fill the server. Once they are taken too, such an address's connection takes the
    // place of the connection idle longest that has not logged in.
    const NetworkServerConfig::Caps &caps() const { return m_caps; }

    int connectionCount() const { return int(m_connections.size()); }
    int loginCount() const { return m_logins; }
    // The addresses the network clients logged in now connect from; a local peer has none.
    QList<QHostAddress> loggedInHosts() const;
    // Who is logged in now, to which served name, in no particular order.
    const NetworkLogins &logins();
    // Whether the stage (its index in the configuration) shows FSD now.
    bool stageShowsFsd(int stage) const { return m_stages.forced(stage); }
    // What the connections hold in memory: requests not yet answered and answers not yet sent,
    // those of connections closing after their last answers included.
    qint64 bufferedBytes() const;

    // Closes the connections idle too long, or slow to finish a line, by the wall clock, and
    // writes the event log's lines whose minute is over; the sweep timer calls it.
    void closeIdleConnections();
    // Sends the answers held back after failed logins whose time has come; a timer calls it.
    void releaseHeldAnswers();

signals:
    // A logged-in user with the right asked for an instant command: the UPS command.
    void instantCommand(const UpsCommand &upsCommand);
    // FSD or the switch-off command: run the shutdown sequence. Raised once per shutdown.
    void forcedShutdownRequested();
    // The last logged-in client logged out or went away.
    void clientsGone();
    // The stage's UPS shows FSD from now on: its time left was reached, or our shutdown
    // sequence began first.
    void stageForced(const QString &stage, bool bySequence);
    // Mains is back and the stage's UPS shows FSD no more.
    void stageCleared(const QString &stage);

private:
    struct Connection
    {
        NetSessionState state;
        QByteArray pending;   // received bytes not yet answered
        QDateTime lastActive; // set by the sweep after activity
        bool active = true;   // a line or a write since the last sweep
        QDateTime heldUntil;  // a failed login's answer waits until then
        QByteArray heldReply;
        bool gone = false; // ended while being served; removed once that is over
        // What came of a line not yet whole while it was read; a line waiting for the
        // client to read answers, or behind a held one, is not.
        bool unfinished = false;
        QDateTime lineStarted; // set by the sweep that first sees the unfinished line
        quint64 lastTouch = 0; // when it last sent a line or read an answer, in order
    };
    // Why a connection was refused or closed, for the event log.
    enum class Notice
    {
        AddressFull,
        KeptForNewAddresses,
        ServerFull,
        LongLine,
        SlowLine,
        IdleWithoutLogin,
        MadeRoom,
    };
    static constexpr int NoticeKinds = 7;

    void acceptConnections(NetListener *listener);
    // Takes the connection on within the bounds, else closes the descriptor; null then.
    NetStream *admit(int descriptor, const QString &peer);
    // Closes the connection that has not logged in and is idle longest; false when none is.
    bool makeRoom();
    // Counts a refused or closed connection of address for the event log, and writes the
    // line when one is due.
    void note(Notice notice, const QString &address);
    QString noticeText(Notice notice, const MinuteTally::Count &count, bool atOnce) const;
    void serve(NetStream *stream);
    enum class Next
    {
        Go,
        Stop, // the connection ended or switched to TLS, whose handshake owns what follows
    };
    Next answer(NetStream *stream, Connection &connection, QByteArrayView line);
    void send(NetStream *stream, Connection &connection, const QByteArray &bytes);
    void carryOut(const NetCommandHandler::Outcome &out);
    void startTls(NetStream *stream, Connection &connection);
    void onEnded(NetStream *stream);
    void remove(NetStream *stream);
    // Ends the connection: at once, or after what waits to be written has gone out.
    void close(NetStream *stream, bool graceful);
    void watch(NetStream *stream);
    // Closes the stream and deletes it once no stream's signal is being delivered.
    void discard(NetStream *stream);
    void reap();
    struct InSignal
    {
        explicit InSignal(int &depth) : m_depth(depth) { ++m_depth; }
        ~InSignal() { --m_depth; }
        InSignal(const InSignal &) = delete;
        InSignal &operator=(const InSignal &) = delete;
        int &m_depth;
    };
    void loginsMayHaveEnded(int before);
    void finishWait();
    void armHoldTimer();
    void loginChanged(const NetSessionState &state);
    void applyStages(const NetworkStages::Changes &changes, bool bySequence = false);
    // A fault of the server's own (err), or what an attack or a client costs it (warning).
    void logProblem(const QString &text, Priority priority = Priority::Err);
    bool loadTls();

    NetCommandHandler m_handler;
    NetworkServerConfig::Caps m_caps;
    NetworkStages m_stages;
    // Watches every plain connection; the streams are deleted before it.
    NetPoller m_poller;
    QList<NetListener *> m_listeners;
    QHash<NetStream *, Connection> m_connections;
    QHash<QString, int> m_perAddress;
    LoginThrottle m_throttle;
    std::array<MinuteTally, NoticeKinds> m_notices;
    quint64 m_touches = 0; // lastTouch's counter
    QTimer m_idleSweep;
    QTimer m_holdTimer;
    QTimer m_hostSyncTimer;
    NetStream *m_serving = nullptr; // the connection serve() is in, if any
    int m_inSignals = 0;            // stream signals being delivered to us
    QList<NetStream *> m_ended;     // closed, to be deleted
    // Closed after their last answers, which are still going out; true once a sweep has seen
    // it, so that one whose client does not read is given up at the next.
    QHash<NetStream *, bool> m_closing;
    std::function<void()> m_afterClients;
    bool m_shutdownAsked = false;
    int m_logins = 0;
    // Rebuilt only after a login or a logout: every request is given them.
    NetworkLogins m_loginList;
    bool m_loginListStale = false;
    // Made only when TLS is configured: an empty one already loads the TLS library.
    std::optional<QSslCertificate> m_certificate;
    std::optional<QSslKey> m_key;
};
