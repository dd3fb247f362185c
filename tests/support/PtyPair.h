#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <termios.h>

// A pseudo-terminal standing in for a serial device: the code under test opens slavePath(),
// the test plays the device on the master side. The slave is kept open in raw mode for the
// pair's life, so bytes pass untranslated and the master never reads EIO between opens.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Sends bytes as the device would, all of them (events run while the line is full).
    bool write(const QByteArray &bytes);
    // What the code under test sent: waits, running Qt events, until at least `atLeast` bytes
    // came or the timeout passed, and returns everything read.
    QByteArray read(int atLeast, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The other end goes away: the slave sees a hang-up.
    void closeMaster();

    // The line settings the slave currently has.
    termios slaveAttributes() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
