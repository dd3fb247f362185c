#pragma once

#include "netserver/NetPoller.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

class QSslCertificate;
class QSslKey;
class QSslSocket;

// One client connection of the network server. While plain it is the connected descriptor
// itself: recv() and send() on it, watched by the server's poller for reading and, only while
// an answer waits for room in the kernel, for writing; nothing else is set up per client. A client
// that asks for TLS gets a QSslSocket on the same descriptor from then on. The signals come from
// the event loop only, never from inside a call.
class NetStream : public QObject
{
    Q_OBJECT
public:
    enum class Read
    {
        More,    // the whole amount asked for was read: more may wait
        Drained, // less (perhaps nothing): nothing more is there now
        End,     // the client closed its side, or the connection failed
    };

    // Takes the connected, non-blocking descriptor; the stream closes it. The poller must
    // outlive the stream.
    NetStream(int descriptor, NetPoller &poller, QObject *parent = nullptr);
    ~NetStream() override;

    bool isTls() const { return m_tls != nullptr; }
    // Appends what is there now, at most `max` bytes, to `to`.
    Read read(QByteArray &to, qsizetype max);
    // Bytes received and held here, not in the kernel (TLS decrypts ahead).
    qint64 bytesAvailable() const;
    // Sends what the kernel takes at once; the rest waits here and goes out as it can.
    // False when the connection has failed.
    bool write(QByteArrayView bytes);
    // Starts sending what TLS holds; a plain stream holds nothing it could send now.
    void flush();
    qint64 bytesToWrite() const;
    // While off, readable() is not raised: the client's bytes wait in the kernel and, through
    // TCP, at the client. A plain stream must be switched off while its requests wait, as
    // the kernel would report them ready at every turn of the loop.
    void setReading(bool on);
    // Closes once what waits here has gone out, then raises ended(); false when nothing waits
    // (nothing is raised then: the caller ends it at once).
    bool closeWhenWritten();
    // Closes at once; nothing more is raised.
    void abort();
    // Goes on in TLS, the handshake first, as its server. Only with nothing waiting to be
    // written; false when the descriptor cannot be handed over (the stream is then unusable).
    bool startServerEncryption(const QSslCertificate &certificate, const QSslKey &key);

signals:
    // Bytes, or the end of the connection, are there to read.
    void readable();
    // Some of what waited here went out.
    void written();
    // The connection failed or, after closeWhenWritten(), is closed. Raised once.
    void ended();

private:
    void sendWaiting();
    void closeDescriptor();
    void finish();
    void watch();

    int m_fd;
    NetPoller &m_poller;
    NetPoller::Key m_key;
    bool m_reading = true;
    bool m_writing = false; // while an answer waits for room in the kernel
    QByteArray m_output;    // what the kernel did not take yet
    bool m_closing = false;
    bool m_finished = false; // ended() was raised
    QSslSocket *m_tls = nullptr;
};
