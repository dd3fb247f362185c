#pragma once

#include "upslink/ReplyDecoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class MainState;
class SerialLine;

// The UPS line as the main window drives it: opening the port at load, the poll
// tick with its link supervision, and the receive event that gathers and decodes
// the replies. The controller owns the timers and the serial control and reaches
// them through the hooks; an unset hook is simply not called.
class UpsLink : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool(int comPort)>
            openPort;                     // sets the port number and opens; false on failure
        std::function<bool()> portIsOpen; // optional; else the line's portOpen()
        std::function<void()> stopTimer1;
        std::function<void()> stopTimer2;
        std::function<void(const QString &bits)> powerStateStep; // reply characters 39..42
        std::function<void()> refreshWarningLine1;
    };

    // The receive event's kind for "characters received"; every other kind is ignored.
    static constexpr int ReceiveEvent = 2;
    // At 2400 baud about 480 characters arrive between two polls; a buffer this full
    // holds nothing but noise, and what arrives beyond it is dropped until the next
    // poll empties it.
    static constexpr qsizetype MaxRxBuffer = 4096;
    // Polls without a decoded reply before the link counts as lost.
    static constexpr int LostAfterPolls = 3;

    UpsLink(MainState &state, SerialLine &line, Hooks hooks, QObject *parent = nullptr);

    void openUpsPort();                                   // last step of the main window's load
    void pollTick();                                      // Timer1 tick
    void receive(int commEvent, const QByteArray &input); // the UPS line's receive event
    bool sendCommand(const QString &text); // text + CR in one write; false when not sent

private:
    bool portIsOpen() const;
    bool openPortNumber(int comPort);
    void failOpening(int messageId, int portLineId);
    void decodeStatusReply();
    void linkLost();
    void onTextChanged(const QString &name);
    void linkIndicatorChanged();
    void clearRxBuffer();

    MainState &m_state;
    SerialLine &m_line;
    Hooks m_hooks;
    ReplyDecoder m_decoder;
};
