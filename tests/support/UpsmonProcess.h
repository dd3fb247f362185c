#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTest>

#include <sys/types.h>

// upsmon, the network UPS tools' monitor, run in the foreground as one process of the current
// user on a folder of the test's (its upsmon.conf, state and pid files, and its output in
// upsmon.out), and stopped with every process it forked when this object goes or the test dies.
class UpsmonProcess
{
public:
    // The program itself, empty when it is not installed.
    static QString program();
    // upsmon allows one instance per machine: run as root it keeps its pid file in a fixed place,
    // whatever folders it is given. Why another one runs now (its pid), or empty.
    static QString otherInstance();

    explicit UpsmonProcess(const QString &folder);
    ~UpsmonProcess();
    UpsmonProcess(const UpsmonProcess &) = delete;
    UpsmonProcess &operator=(const UpsmonProcess &) = delete;

    void start(const QString &program);
    // Runs `wrapper` with the program as its last argument, its standard input a pipe that
    // say() writes to: a wrapper that sets up namespaces before it execs upsmon.
    void startIn(const QStringList &wrapper, const QString &program);
    void say(const QByteArray &line) { m_process.write(line); }
    pid_t pid() const { return m_pid; }
    bool running() const;
    // Waits until done() holds or upsmon ends, for at most timeoutMs; whether done() holds.
    template <typename Done> bool waitFor(Done done, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return done() || !running(); }, timeoutMs) && done();
    }
    // It ended at once because another instance had started in the meantime.
    bool refusedAsSecondInstance();
    // Everything it wrote so far, for a failure's message.
    QByteArray output();

private:
    QString m_outputFile;
    QProcess m_process;
    pid_t m_pid = 0;
};
