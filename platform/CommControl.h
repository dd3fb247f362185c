#pragma once

#include "platform/PlatformConfig.h"
#include "platform/SerialLine.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// One serial line with the communications-control operations the program uses, on termios.
// COMn is looked up in the platform map when the port opens. Everything runs on the thread
// that owns the object.
//
// Receiving: bytes are gathered in batches of 52 characters' time at the line's speed (217 ms
// at 2400 baud 8N1, at most 500 ms on a slow line). A batch starts at an arrival, or at a write,
// since a write is mostly answered; at its end the control reads everything the device holds
// into its buffer and listens for the next arrival. OnComm (CommEvent comEvReceive) is raised
// once per read that brought bytes, when RThreshold > 0 and the buffer holds at least
// RThreshold bytes. With RThreshold 0 bytes still accumulate. A status reply, paced by the
// wire, so comes in one event for one wake-up, and a byte is handed over at most one batch
// after it arrived; pieces further apart than a batch come in events of their own.
//
// Hang-up: when the other end goes away (read gives 0, EIO or another hard error) the control
// closes the device and raises OnComm once with CommEvent comEvCD, whatever RThreshold is,
// because the owner must learn that the port is gone even while it is not listening for data.
class CommControl : public QObject, public SerialLine
{
    Q_OBJECT

public:
    explicit CommControl(const PlatformConfig &config, QObject *parent = nullptr);
    ~CommControl() override;

    // False (value kept) while the port is open or for a number below 1.
    bool setCommPort(int port) override;
    int CommPort() const override { return m_commPort; }

    // "baud,parity,data bits,stop bits", parity N, E or O, 5 to 8 data bits, 1 or 2 stop bits.
    // Applied at once when the port is open. False (settings kept) when the text is not valid
    // or the device refuses it.
    bool setSettings(const QString &settings) override;
    QString Settings() const { return m_settings; }

    // Opening: false, with lastError() saying why, when the number has no device, the device
    // is missing, is not a serial port or is in use; the port then stays closed.
    bool setPortOpen(bool open) override;
    bool PortOpen() const override { return m_fd >= 0; }
    QString lastError() const { return m_lastError; }

    int InBufferCount() const { return static_cast<int>(m_buffer.size()); }
    // 0 discards what is buffered, here and in the driver; other values are ignored.
    void setInBufferCount(int count) override;
    // 0: Input returns everything.
    void setInputLen(int length);
    int InputLen() const { return m_inputLen; }
    // Returns and removes the buffered bytes, at most InputLen of them when InputLen > 0.
    QByteArray Input();
    // Writes all bytes, waiting briefly if the driver's queue is full; false when the port is
    // closed or the bytes could not all be written.
    bool Output(const QByteArray &bytes) override;

    void setRThreshold(int threshold);
    int RThreshold() const { return m_rThreshold; }
    // Why the last OnComm was raised.
    int CommEvent() const { return m_commEvent; }

    // The platform map used when the port opens.
    const PlatformConfig &config() const { return m_config; }

signals:
    void OnComm();

private:
    struct LineSettings
    {
        int baud = 2400;
        char parity = 'N';
        int dataBits = 8;
        int stopBits = 1;
    };
    static bool parseSettings(const QString &text, LineSettings *out);
    bool applySettings(const LineSettings &line);
    bool openDevice();
    void closeDevice();
    void startBatch();
    void gatherInterval();
    bool readAvailable(bool *lost);
    void raise(int event);

    PlatformConfig m_config;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_gather = nullptr;
    int m_fd = -1;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("2400,N,8,1");
    LineSettings m_line;
    QString m_lastError;
    QByteArray m_buffer;
    int m_inputLen = 0;
    int m_rThreshold = 0;
    int m_commEvent = 0;
    bool m_raising = false;
    bool m_receivedWhileRaising = false;
    bool m_pendingHangUp = false;
};
