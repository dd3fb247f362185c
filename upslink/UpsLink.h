#pragma once

#include "common/TextId.h"
#include "common/UpsCommand.h"
#include "common/UpsReading.h"
#include "platform/JournalLine.h"
#include "upslink/LinkState.h"
#include "upslink/ReplyDecoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class SerialLine;
class UpsCommandSink;

// The UPS line as the main window drives it: opening the port at load, the poll
// timer `Timer1` with its link supervision, and the receive event that gathers and
// decodes the replies. It owns the link's state; what the window shows of it is drawn
// from that state and from the readings it hands on.
class UpsLink : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer1Interval{2000};
    // At 2400 baud about 480 characters arrive between two polls; a buffer this full
    // holds nothing but noise, and what arrives beyond it is dropped until the next
    // poll empties it.
    static constexpr qsizetype MaxRxBuffer = 4096;
    // Polls without a decoded reply before the link counts as lost.
    static constexpr int LostAfterPolls = 3;

    // `commands` is where the polls, the information query and sendCommand() go: the Q1 text on
    // `line`, or the NUT server's UPS that `line` connects to.
    UpsLink(SerialLine &line, UpsCommandSink &commands, QObject *parent = nullptr);

    const LinkState &linkState() const { return m_linkState; }
    // The window was unloaded: the poll counters, the receive buffer and the link's state go
    // back to how a load finds them.
    void resetToDesign();

    void openUpsPort(); // last step of the main window's load
    // Where nobody is there to start the program again (the service): a port that does not open
    // at the load shows no box, and each poll tries it again, as after a hang-up. `notice` gets
    // one line when the port fails and one when it opens at last; `whyNot` says why the serial
    // line refused its last open.
    void retryFailedOpening(std::function<void(const QString &, Priority)> notice,
                            std::function<QString()> whyNot);
    // The port did not open at the load and the polls are trying it again.
    bool openingRetried() const { return m_openRetryPending; }
    // The line is a NUT server's UPS of this name ("myups@nas.local"), not a serial port:
    // opening it connects, the port line names it, and no COM port is searched.
    void followNut(const QString &monitorName) { m_nutName = monitorName; }
    // "myups@nas.local" while following a NUT server, else empty.
    const QString &nutName() const { return m_nutName; }
    // Where the readings come from, for the status query: "serial COM1", "NUT myups@host".
    QString sourceText() const;
    // A reading of a source that decodes its own replies, taken as a decoded reply.
    void acceptReading(const UpsReading &reading);
    // Timer1 tick. After a hang-up it first tries to open the same COM number again, so an
    // adapter plugged back in is polled at once; so too a port being retried since the load.
    void pollTick();
    void receive(int commEvent, const QByteArray &input); // the UPS line's receive event
    bool sendCommand(const UpsCommand &command);          // false when not sent

    void setTimerEnabled(bool enabled);
    // After a sleep: the polls not made while asleep count as none missed.
    void forgetMissedPolls() { m_lastReplyTick = m_pollTick; }
    // What has arrived of the reply under way (RxBuffer).
    const QString &rxBuffer() const { return m_rxBuffer; }
    int32_t pollCount() const { return m_pollTick; }
    int32_t lastReplyCount() const { return m_lastReplyTick; }
    // The search's last COM index (0 for COM1), for a port line the settings dialog writes.
    int16_t portIndex() const { return m_portIndex; }
    bool timerEnabled() const { return m_timer1.isActive(); }
    std::chrono::milliseconds timerInterval() const { return m_timer1.intervalAsDuration(); }

signals:
    // Each decoded reply. A status reply's comes before the link counts as connected: the
    // values are shown and the power-state step runs there.
    void replyDecoded(const UpsReading &reading);
    // The link was found lost (again every fourth silent poll), after the link state says so.
    // The window empties its readings here, then the countdown may go on without the link.
    void linkLost();
    // The end of every poll tick.
    void polled();

private:
    bool openPortNumber(int comPort);
    int openConfiguredPort();
    void setSource(LinkSource::Kind kind, int comPort = 0);
    void failOpening(TextId messageId, LinkSource::Kind kind);
    void retryLater(bool searched);
    void retryOpening();
    void declareLinkLost();
    void linkChanged();
    void lineHungUp();
    void reopenAfterHangUp();

    SerialLine &m_line;
    UpsCommandSink &m_commands;
    LinkState m_linkState;
    QTimer m_timer1;
    int16_t m_portIndex = 0;
    QString m_rxBuffer;
    int32_t m_pollTick = 0;
    int32_t m_lastReplyTick = 0;
    // The device went away under an open port; each poll tries its COM number again.
    bool m_reopenPending = false;
    // The port did not open at the load; each poll tries the configured one (or the search).
    bool m_openRetryPending = false;
    std::function<void(const QString &, Priority)> m_retryNotice;
    std::function<QString()> m_whyNot;
    QString m_nutName;
};
