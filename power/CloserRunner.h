#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Runs the application closer and reports how its wait ended. The report may come during
// start() (a program that cannot be started) or later from the event loop; it comes exactly
// once per start.
class CloserRunner : public QObject
{
    Q_OBJECT
public:
    enum class End
    {
        Finished,     // the closer ended by itself
        NotStarted,   // missing or not startable; detail says why
        TimedOut,     // still running at the limit (detail says so); it is left running
        NotInstalled, // an optional closer with no file at its path (detail): nothing to close
    };
    Q_ENUM(End)

    using QObject::QObject;

    virtual void start() = 0;

    // The titles of the application windows the closer reported still open when it gave up;
    // complete once ended() has come.
    const QStringList &applicationsLeftOpen() const { return m_leftOpen; }

signals:
    void ended(CloserRunner::End end, const QString &detail);
    // While it waits: the titles of the windows it has asked to close and still waits for,
    // each time they change (empty once all have closed).
    void waitingFor(const QStringList &titles);

protected:
    void setApplicationsLeftOpen(const QStringList &titles) { m_leftOpen = titles; }

private:
    QStringList m_leftOpen;
};
