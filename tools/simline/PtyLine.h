#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// The device end of a serial line: the master of a pseudo-terminal whose slave the monitor
// opens. We keep a slave descriptor of our own open (raw, so CR stays CR), so the monitor
// closing its end never turns the master into an endless stream of read errors.
class PtyLine : public QObject
{
    Q_OBJECT
public:
    // Bytes the monitor has not read yet beyond this are dropped, as on a line with no
    // one listening.
    static constexpr qsizetype MaxUnsentBytes = 64 * 1024;

    explicit PtyLine(QObject *parent = nullptr);
    ~PtyLine() override;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);

private:
    void readAvailable();
    void flushUnsent();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_readRetry;
    QByteArray m_unsent;
};
