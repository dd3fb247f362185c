#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the event loop with exit code 0, by way of a pipe, so the
// simulators clean up (their link, their log) as on a quit of their own. SIGPIPE is ignored.
// One per process.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe cannot be made; the signals then keep their default effect.
    bool watch();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
