#pragma once

#include "power/CloserRunner.h"

#include <QTimer>

#include <chrono>

class QProcess;

// The application closer as a child process: started without arguments and without a shell,
// its input closed and its errors on our stderr, waited for at most `limit` without blocking the
// event loop. It is told the limit, and its output names the windows it waits for, as they
// change, and the applications it left open, each of which is logged when it ends. It is never
// killed: not at the limit, not when this object goes away. A later start (a shutdown begun again
// after one was called off) runs it again, unless the last run still goes on.
class ProcessCloserRunner final : public CloserRunner
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds WaitLimit{40000};

    explicit ProcessCloserRunner(QString program, std::chrono::milliseconds limit = WaitLimit,
                                 QObject *parent = nullptr);
    ~ProcessCloserRunner() override;

    // The program folder the closer works for, given to it as KESTREL_PROGRAM_FOLDER: an
    // installed closer does not lie in it.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    // A closer that need not be there (a server's pre-shutdown hook): no file at its path is
    // then no fault, and is reported as NotInstalled.
    void setOptional(bool optional) { m_optional = optional; }

    void start() override;
    // The closer's process id while it runs, else 0.
    qint64 processId() const;

private:
    void report(End end, const QString &detail);
    void readOutput();

    QString m_program;
    QString m_programFolder;
    QTimer m_limit;
    QProcess *m_process = nullptr;
    bool m_reported = false;
    bool m_optional = false;
    QByteArray m_output; // an unfinished line
    QStringList m_leftOpen;
};
