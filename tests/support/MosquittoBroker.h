#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <utility>

// Debian's mosquitto broker on a free loopback port, with its configuration in a folder of its
// own and no persistence: a restart forgets every retained message, as a broker without a
// store does. mosquitto_sub reads what it holds.
class MosquittoBroker
{
public:
    static QString program();    // empty when mosquitto is not installed
    static QString subscriber(); // mosquitto_sub; empty when not installed
    // The program of those two that is missing and its Debian package; nothing when both are
    // there.
    static std::optional<std::pair<const char *, const char *>> missingTool();

    MosquittoBroker();
    ~MosquittoBroker(); // ends the broker by its pid
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // From the next start, the broker keeps its sessions across a restart (saved when it stops),
    // as a broker with a store does.
    void setPersistent(bool persistent) { m_persistent = persistent; }
    // Starts it (again on the same port) and waits until it takes connections.
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString url() const;

    // The retained messages of `topicFilter` as "topic payload" lines, waiting at most `wait`
    // for them (the broker hands retained ones at once).
    QStringList retained(const QString &topicFilter,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(1500)) const;

    // A subscriber that keeps listening until stopped: each message as "topic payload".
    class Listener
    {
    public:
        // With `sessionId`, a session the broker keeps while the listener is away (QoS 1): what
        // comes meanwhile is handed over when a listener of that id comes back.
        Listener(const MosquittoBroker &broker, const QString &topicFilter,
                 const QString &sessionId = QString());
        ~Listener();
        // Every line so far.
        QStringList lines();
        bool waitFor(const QString &line, std::chrono::milliseconds timeout);

    private:
        QProcess m_process;
        QByteArray m_out;
    };

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_persistent = false;
    QProcess m_broker;
};
