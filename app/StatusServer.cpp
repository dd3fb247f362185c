#include "app/StatusServer.h"

#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kQueryTimeout{3000};

// The labels a query reports, in this order.
QList<ControlName> reportedLabels()
{
    namespace C = MainControl;
    QList<ControlName> names{C::lblAc, C::lblBatt, C::lblBattIn, C::lblUps, C::lblConnect};
    for (const ControlName &value : C::Label2)
        names << value;
    for (const ControlName &info : C::Label7)
        names << info;
    names << C::Label13 << C::Label14 << C::Label15 << C::lblAlert[1] << C::lblAlert[2]
          << C::picAPC;
    return names;
}

QString colourText(ColourValue c)
{
    if (c == ColourRed)
        return QStringLiteral("red");
    if (c == ColourBlue)
        return QStringLiteral("blue");
    return QStringLiteral("#%1%2%3")
        .arg(colourRedPart(c), 2, 16, QLatin1Char('0'))
        .arg(colourGreenPart(c), 2, 16, QLatin1Char('0'))
        .arg(colourBluePart(c), 2, 16, QLatin1Char('0'));
}

// One item a line: line breaks inside a text are shown escaped.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

bool peerIsSameUser(QLocalSocket *socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

} // namespace

QString statusSocketPath(const QString &programFolder)
{
    const QString canonical = QFileInfo(programFolder).canonicalFilePath().isEmpty()
                                  ? QDir::cleanPath(QDir(programFolder).absolutePath())
                                  : QFileInfo(programFolder).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return QStringLiteral("%1/kestrel-monitor-%2-%3.sock")
        .arg(dir)
        .arg(::geteuid())
        .arg(QString::fromLatin1(hash));
}

QString statusReport(const MainState &state, const QStringList &extra)
{
    QString out;
    const ControlModel &c = state.controls;
    for (const ControlName &control : reportedLabels()) {
        const ControlState s = c.state(control);
        const QString &name = control.toString();
        out += name + QStringLiteral(": ") + oneLine(s.text) + QLatin1Char('\n');
        if (s.hasColour)
            out += name + QStringLiteral(".color: ") + colourText(s.colour) + QLatin1Char('\n');
        out += name + QStringLiteral(".visible: ") +
               (s.visible ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    }
    for (int i = 0; i < Needles::Count; ++i)
        out += QStringLiteral("Needle(%1): %2\n").arg(i).arg(state.needles.value(i));
    for (const QString &line : extra)
        out += oneLine(line) + QLatin1Char('\n');
    return out;
}

StatusServer::StatusServer(const MainState &state, const QString &programFolder, QObject *parent)
    : QObject(parent), m_state(state), m_path(statusSocketPath(programFolder))
{
}

StatusServer::~StatusServer()
{
    if (m_server)
        m_server->close();
}

bool StatusServer::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_path);
    connect(m_server, &QLocalServer::newConnection, this, &StatusServer::answerNewConnections);
    return m_server->listen(m_path);
}

void StatusServer::answerNewConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        QStringList extra = m_extra ? m_extra() : QStringList{};
        socket->write(statusReport(m_state, extra).toUtf8());
        socket->disconnectFromServer();
    }
}

int runStatusQuery(const QString &programFolder)
{
    QLocalSocket socket;
    const QString path = statusSocketPath(programFolder);
    socket.connectToServer(path, QIODevice::ReadOnly);
    if (!socket.waitForConnected(int(kQueryTimeout.count()))) {
        std::fprintf(stderr, "kestrel-monitor: no running instance for %s\n",
                     qPrintable(QDir::toNativeSeparators(programFolder)));
        return 1;
    }
    QByteArray report;
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(kQueryTimeout.count())))
            break;
        report += socket.readAll();
    }
    report += socket.readAll();
    if (report.isEmpty()) {
        std::fprintf(stderr, "kestrel-monitor: the running instance gave no answer\n");
        return 1;
    }
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    return 0;
}
