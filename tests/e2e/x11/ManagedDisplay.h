#pragma once

#include "support/XvfbServer.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private X server with a window manager on it, as a user's desktop has: windows are
// managed, focused when they map and closed through the manager. Ended with the object.
class ManagedDisplay
{
public:
    ~ManagedDisplay();

    // The X server the build found is there.
    static bool installed() { return XvfbServer::installed(QStringLiteral(KESTREL_XVFB)); }

    // False, with *error set, when the server or the manager does not come up.
    bool start(QString *error);
    QString display() const { return m_server.display(); }

private:
    XvfbServer m_server;
    QProcess m_manager;
    QTemporaryDir m_folder;
};
