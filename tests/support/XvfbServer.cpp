#include "XvfbServer.h"

#include <QFileInfo>

namespace {
// A loaded machine can take a while to start a server.
constexpr int kStartMs = 20000;
} // namespace

XvfbServer::~XvfbServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool XvfbServer::installed(const QString &program)
{
    return !program.isEmpty() && QFileInfo(program).isExecutable();
}

bool XvfbServer::start(const QString &program, QString *error, const QString &screen)
{
    // -displayfd: the server chooses a free display and writes its number once it accepts
    // connections, so there is neither a guess nor a race with other servers.
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                            QStringLiteral("-screen"), QStringLiteral("0"), screen});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(kStartMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartMs)) {
            *error = QStringLiteral("%1 gave no display number: %2")
                         .arg(program, QString::fromLocal8Bit(m_process.readAllStandardError()));
            return false;
        }
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
    return true;
}
