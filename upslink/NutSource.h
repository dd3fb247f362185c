#pragma once

#include "common/UpsReading.h"
#include "config/ServedSettings.h"
#include "platform/SerialLine.h"
#include "records/ChangeNotice.h"
#include "upslink/NutVariables.h"
#include "upslink/UpsCommandSink.h"
#include "upslink/UpsSourceConfig.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QSslSocket>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// A UPS that a NUT server drives, followed over one persistent connection as a NUT
// secondary. It stands where the serial line stands: opened and closed as the line is, it takes
// the same commands (the status query asks for the variables, the information query for the
// information, the test, beeper and cancel commands become instant commands) and gives the same
// readings back. The switch-off is the NUT primary's: it is never sent.
//
// Any poll that brings no variables (the server refused or dropped the connection, refused
// the login, answered with an error such as DATA-STALE, or has not answered since the last
// poll) gives no reading, which the link supervision counts as a missed poll. After a loss
// each poll connects again.
//
// A hostile server costs a bounded amount: a line, a list and what the socket holds unread
// have limits, past which the connection is dropped. What fails is logged once per change,
// and at most once a minute (wallClock()) for a server that keeps failing and recovering.
class NutSource : public QObject, public SerialLine, public UpsCommandSink
{
    Q_OBJECT
public:
    // How long the power-off waits for the server's goodbye.
    static constexpr std::chrono::milliseconds LogoutWait{2000};
    // A line this long without an end is no protocol: the connection is dropped.
    static constexpr qsizetype MaxLineLength = 64 * 1024;
    // No UPS lists this much: past either, the connection is dropped. For LIST SETTING too.
    static constexpr int MaxListVariables = 1000;
    static constexpr qsizetype MaxListBytes = 256 * 1024;
    // What the socket reads ahead of us; the rest waits in the kernel under TCP's flow control.
    static constexpr qsizetype ReadBufferSize = 64 * 1024;
    // What the log says of the server changes at most once in this.

    explicit NutSource(UpsSourceConfig config, QObject *parent = nullptr);
    ~NutSource() override;

    // The instant command a UPS command becomes; empty for the polls and the switch-off.
    static QString instantCommandFor(const UpsCommand &command);

    const UpsSourceConfig &config() const { return m_config; }
    bool loggedIn() const { return m_phase == Phase::Ready; }
    bool encrypted() const { return m_socket.isEncrypted(); }

    // SerialLine. Opening connects and logs in; closing logs out.
    bool setCommPort(int) override { return false; }
    int CommPort() const override { return 0; }
    // A connection has no line speed to set, and keeps nothing received unread.
    bool setSettings(const QString &) override { return true; }
    void setInBufferCount(int) override {}
    bool setPortOpen(bool open) override;
    bool PortOpen() const override { return m_open; }
    // Always false: no bytes are written on a connection, the commands go through send().
    bool Output(const QByteArray &bytes) override;

    // UpsCommandSink. The switch-off is left to the primary (true); the others are dropped
    // (false) while the source is closed, and an instant command while not logged in.
    bool send(const UpsCommand &command) override;

    // Off: what goes wrong is only signalled, not written to the event log (a check).
    void setLogging(bool on) { m_logging = on; }

    // The switch-off command is the NUT primary's to send: noted in the log, once.
    void leaveSwitchOffToPrimary();

    // LOGOUT, then `next` once the server has said goodbye or closed the connection, or after
    // LogoutWait; at once when not logged in. Nothing is polled afterwards.
    void logout(std::function<void()> next);

signals:
    void readingArrived(const UpsReading &reading);
    // FSD appeared in ups.status: the NUT primary shuts down.
    void forcedShutdownRequested();
    // The answer to a login: refused carries NUT's error word or the connection's error.
    void loginAnswered(bool accepted, const QString &detail);
    // On a local socket, after each login: the settings the service there runs on.
    void servedSettingsArrived(const ServedSettings &settings);

private:
    enum class Phase
    {
        Closed,
        Connecting,
        StartingTls,
        Encrypting,
        LoggingIn,
        Ready,
        LoggingOut
    };
    enum class Request
    {
        StartTls,
        Username,
        Password,
        Login,
        ListVar,
        ListSetting,
        InstCmd,
        Logout
    };
    struct Pending
    {
        Request request;
        QString detail; // the instant command
    };

    void poll();
    void connectNow();
    void connectLocal();
    void forgetConnection();
    void drop(const char *why);
    void sendRequest(Request request, const QByteArray &line, const QString &detail = QString());
    void connected();
    void tlsReady();
    void logIn();
    void readLines();
    void handleLine(const QString &line, qsizetype bytes);
    void listLine(const QString &line, qsizetype bytes);
    void listEnded();
    void loginRefused(const QString &why);
    void socketError();
    void finishLogout();
    void noteProblem(const QString &text);
    void noteAnswered();
    void noteState(const QString &problem);

    UpsSourceConfig m_config;
    QSslSocket m_socket;
    QTimer m_logoutTimer;
    Phase m_phase = Phase::Closed;
    bool m_open = false;
    std::deque<Pending> m_pending;
    bool m_listOutstanding = false; // the last poll's LIST VAR has had no answer yet
    bool m_pollOwed = false;        // a poll found no connection: list once logged in
    int m_pollsDuringAttempt = 0;   // polls since this connection attempt began
    quint64 m_generation = 0;       // counts the connections, so a loop sees its own end
    QByteArray m_partial;           // a line begun, not ended yet
    bool m_inList = false;
    int m_listLines = 0; // in the list being read, and its bytes: both bounded
    qsizetype m_listBytes = 0;
    NutVariables::Variables m_listing;
    ServedSettings::Variables m_settingsListing;
    NutVariables::Variables m_vars; // the last complete list
    bool m_varsFresh = false;       // the last LIST VAR brought them
    bool m_forcedShutdownAnnounced = false;
    bool m_switchOffLogged = false;
    bool m_logging = true;
    bool m_attemptFailed = false;   // this connection already said what fails
    ChangeNotice m_notice;          // what the log says of the server
    QSet<QString> m_refusalsLogged; // instant commands whose refusal is in the log
    std::function<void()> m_afterLogout;
};
