/*
 * Brings up an X server, then a window manager on it, and ends the manager before the server
 * member is destroyed. start() passes the server's display to the manager through its environment,
 * then polls for a file that the manager's start-up command creates.
 */
#include "ManagedDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

ManagedDisplay::~ManagedDisplay()
{
    // Also the case when start() failed before it launched the manager.
    if (m_manager.state() == QProcess::NotRunning)
        return;
    m_manager.terminate();
    // Each wait is bounded, so ending the manager takes ten seconds at most.
    if (!m_manager.waitForFinished(5000)) {
        m_manager.kill();
        m_manager.waitForFinished(5000);
    }
}

bool ManagedDisplay::start(QString *error)
{
    if (!m_server.start(QStringLiteral(KESTREL_XVFB), error, QStringLiteral("800x600x24")))
        return false;
    // The manager says it is ready by running its start-up command.
    const QString ready = m_folder.filePath(QStringLiteral("ready"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_server.display());
    m_manager.setProcessEnvironment(env);
    m_manager.setProgram(QStringLiteral(KESTREL_OPENBOX));
    m_manager.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                            QStringLiteral("touch ") + ready});
    m_manager.setStandardOutputFile(QProcess::nullDevice());
    m_manager.setStandardErrorFile(QProcess::nullDevice());
    m_manager.start();
    // A loaded machine can take a while to start it.
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(ready)) {
        // A manager that exits early ends the wait at once, not after 20 s.
        if (deadline.hasExpired() || m_manager.state() == QProcess::NotRunning) {
            *error = QStringLiteral("the window manager did not start (run tools/setup.sh)");
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}
