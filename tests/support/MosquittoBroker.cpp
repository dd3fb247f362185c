/*
 * Runs a real mosquitto broker on a loopback port for tests and reads topics back through
 * mosquitto_sub. The constructor picks the port, start() writes the configuration and waits until
 * the broker accepts connections, and stop() or the destructor ends it. retained() runs one
 * subscriber to its end, whereas a Listener keeps one running and gathers its output.
 */
#include "support/MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

QString MosquittoBroker::program()
{
    // Given explicit folders, findExecutable looks only there and not in PATH; sbin is often
    // absent from a normal user's PATH.
    return QStandardPaths::findExecutable(
        QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

QString MosquittoBroker::subscriber()
{
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub"));
}

std::optional<std::pair<const char *, const char *>> MosquittoBroker::missingTool()
{
    if (program().isEmpty())
        return std::pair("mosquitto", "mosquitto");
    if (subscriber().isEmpty())
        return std::pair("mosquitto_sub", "mosquitto-clients");
    return std::nullopt;
}

MosquittoBroker::MosquittoBroker()
{
    // Listening on port 0 lets the system choose a free port. The probe closes when the
    // constructor returns, leaving the number for the broker, and url() stays the same across
    // restarts.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

bool MosquittoBroker::start()
{
    // Rewritten on each start, so the current m_persistent applies, while the folder, and with it
    // any stored state, outlives a stop().
    const QString conf = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("listener " + QByteArray::number(m_port) + " 127.0.0.1\nallow_anonymous true\n");
    if (m_persistent)
        file.write("persistence true\npersistence_location " + QFile::encodeName(m_dir.path()) +
                   "/\n");
    else
        file.write("persistence false\n");
    // Closing flushes the buffered text, which the broker must find complete when it starts.
    file.close();
    m_broker.setProcessChannelMode(QProcess::MergedChannels);
    m_broker.setStandardOutputFile(m_dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
    m_broker.start(program(), {QStringLiteral("-c"), conf});
    if (!m_broker.waitForStarted(5000))
        return false;
    // A started process may not be listening yet, so connections are tried until one succeeds or
    // five seconds have passed.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void MosquittoBroker::stop()
{
    if (m_broker.state() == QProcess::NotRunning)
        return;
    // terminate() comes first because mosquitto saves its persistent state on an orderly exit,
    // which kill() would cut short.
    m_broker.terminate();
    if (!m_broker.waitForFinished(5000)) {
        m_broker.kill();
        m_broker.waitForFinished(2000);
    }
}

QStringList MosquittoBroker::retained(const QString &topicFilter,
                                      std::chrono::milliseconds wait) const
{
    // The subscriber counts in whole seconds, at least 1: a wait of 2500 ms gives -W 2, while the
    // process itself is allowed 7500 ms.
    QProcess sub;
    // --retained-only: what the broker holds, and out once no more comes within -W.
    sub.start(subscriber(),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(m_port), QStringLiteral("-v"), QStringLiteral("--retained-only"),
               QStringLiteral("-t"), topicFilter, QStringLiteral("-W"),
               QString::number(std::max<qint64>(1, wait.count() / 1000))});
    sub.waitForFinished(int(wait.count()) + 5000);
    QStringList lines;
    for (const QByteArray &line : sub.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

MosquittoBroker::Listener::Listener(const MosquittoBroker &broker, const QString &topicFilter,
                                    const QString &sessionId)
{
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(broker.port()),
                     QStringLiteral("-v"), QStringLiteral("-q"),
                     QStringLiteral("1"),  QStringLiteral("-t"),
                     topicFilter};
    // With a fixed client id and -c the broker keeps the session, so a later Listener with the
    // same id also receives the QoS 1 messages sent in between.
    if (!sessionId.isEmpty())
        args << QStringLiteral("-c") << QStringLiteral("-i") << sessionId;
    m_process.start(subscriber(), args);
    m_process.waitForStarted(5000);
}

MosquittoBroker::Listener::~Listener()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QStringList MosquittoBroker::Listener::lines()
{
    // Output accumulates in m_out, so each call returns all lines since the start, and a line
    // split between two reads is joined.
    m_out += m_process.readAllStandardOutput();
    QStringList out;
    for (const QByteArray &line : m_out.split('\n')) {
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line));
    }
    return out;
}

bool MosquittoBroker::Listener::waitFor(const QString &line, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // The whole line has to match, topic, blank and payload as -v prints them. Lines that came
    // before the call count too, and even a zero timeout checks once.
    while (!lines().contains(line)) {
        if (deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(100);
    }
    return true;
}
