#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class MainState;

// Answers "--status" queries from the same user with what the main window
// shows. Read-only: a query changes nothing in the running instance.
class StatusServer : public QObject
{
    Q_OBJECT
public:
    // Further "NAME: value" lines, added by parts of the program that have
    // state of their own to report.
    using ExtraLines = std::function<QStringList()>;

    StatusServer(const MainState &state, const QString &programFolder, QObject *parent = nullptr);
    ~StatusServer() override;

    void setExtraLines(ExtraLines extra) { m_extra = std::move(extra); }

    // Call only while holding the single-instance lock: a leftover socket of a
    // crashed run is removed first.
    bool listen();
    QString serverPath() const { return m_path; }

private:
    void answerNewConnections();

    const MainState &m_state;
    QString m_path;
    QLocalServer *m_server = nullptr;
    ExtraLines m_extra;
};

// The socket path for a program folder; the same user gets the same path.
QString statusSocketPath(const QString &programFolder);

// The report as printed: one item a line.
QString statusReport(const MainState &state, const QStringList &extra = {});

// Client side of "kestrel-monitor --status": prints the report to stdout, or a
// message to stderr and returns 1 when no instance runs for the folder.
int runStatusQuery(const QString &programFolder);
