#pragma once

#include <QProcess>
#include <QString>

// A private X server for one test, on a display number it picks itself; ended with the object.
class XvfbServer
{
public:
    ~XvfbServer();

    // The program exists: the path the build found, empty where it found none.
    static bool installed(const QString &program);

    // False, with *error set, when the server cannot be started.
    bool start(const QString &program, QString *error,
               const QString &screen = QStringLiteral("320x240x24"));
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};
