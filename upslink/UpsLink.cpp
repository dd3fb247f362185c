#include "upslink/UpsLink.h"

#include "common/Colours.h"
#include "mainmodel/MainState.h"
#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "platform/SerialLine.h"
#include "upslink/LinkControls.h"
#include "upslink/UpsProtocol.h"

#include <array>

namespace {

// String table ids.
constexpr int kTextInstalledOn = 12;
constexpr int kTextNoPortUsable = 13;
constexpr int kTextWarning = 14;
constexpr int kTextPortInvalid = 15;
constexpr int kTextConfiguredPortInvalid = 16;
constexpr int kTextPortLineInvalid = 17;
constexpr int kTextReady = 27;
constexpr int kTextConnected = 32;
constexpr int kTextNotConnected = 33;

// The automatic search tries COM1 to COM4.
constexpr int16_t kLastPortIndex = 3;

// Where the needles rest while nothing is known, in the order they are put there.
constexpr std::array<int16_t, 6> kRestingNeedle{200, 200, 0, 0, 30, 0};

const QString kUnknown = QStringLiteral("UnKnown");
const QString kZero = QStringLiteral("0");

} // namespace

UpsLink::UpsLink(MainState &state, SerialLine &line, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_line(line), m_hooks(std::move(hooks)), m_decoder(state)
{
    connect(&m_state.controls, &ControlModel::textChanged, this, &UpsLink::onTextChanged);
}

bool UpsLink::portIsOpen() const
{
    return m_hooks.portIsOpen ? m_hooks.portIsOpen() : m_line.portOpen();
}

bool UpsLink::sendCommand(const QString &text)
{
    return UpsProtocol::send(m_line, portIsOpen(), text);
}

bool UpsLink::openPortNumber(int comPort)
{
    if (portIsOpen())
        return true;
    return m_hooks.openPort && m_hooks.openPort(comPort);
}

void UpsLink::failOpening(int messageId, int portLineId)
{
    // Stopped before the box: its nested loop would otherwise keep polling a dead line.
    if (m_hooks.stopTimer1)
        m_hooks.stopTimer1();
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        LoadText(messageId), LoadText(kTextWarning));
    m_state.controls.setText(LinkControls::PortLine, LoadText(portLineId));
}

void UpsLink::openUpsPort()
{
    const int16_t configured = module1().Settings[SettingsRecord::UpsPort];
    if (configured != 0) {
        if (openPortNumber(configured))
            m_state.controls.setText(LinkControls::PortLine,
                                     LoadText(kTextInstalledOn) + QString::number(configured));
        else
            failOpening(kTextConfiguredPortInvalid, kTextPortLineInvalid);
        return;
    }

    // The first port that opens is taken; nobody checks that a UPS answers on it.
    m_state.PortIndex = 0;
    for (;;) {
        const int comPort = m_state.PortIndex + 1;
        if (openPortNumber(comPort)) {
            m_state.controls.setText(LinkControls::PortLine,
                                     LoadText(kTextInstalledOn) + QString::number(comPort));
            return;
        }
        if (m_state.PortIndex >= kLastPortIndex) {
            failOpening(kTextNoPortUsable, kTextPortInvalid);
            return;
        }
        ++m_state.PortIndex;
    }
}

void UpsLink::clearRxBuffer()
{
    m_state.RxBuffer.clear();
    m_state.controls.setText(LinkControls::RxMirror, m_state.RxBuffer);
}

void UpsLink::pollTick()
{
    ++m_state.PollTick;
    // Whatever part of a reply had arrived is dropped: the new query gets a fresh buffer.
    clearRxBuffer();
    sendCommand(UpsProtocol::StatusQuery);
    if (int64_t(m_state.PollTick) - m_state.LastReplyTick > LostAfterPolls)
        linkLost();
    if (m_hooks.refreshWarningLine1)
        m_hooks.refreshWarningLine1();
}

void UpsLink::linkLost()
{
    ControlModel &controls = m_state.controls;
    // Text before colour: the indicator change must still see the state being left.
    controls.setText(LinkControls::Connect, LoadText(kTextNotConnected));
    controls.setColour(LinkControls::Connect, ColourRed);
    for (const QString &name : LinkControls::Information)
        controls.setText(name, kUnknown);
    // The colours stay: the warning line keeps showing the last known state.
    for (const QString *name :
         {&LinkControls::Ac, &LinkControls::Batt, &LinkControls::BattIn, &LinkControls::Ups})
        controls.setText(*name, QString());
    // LastReplyTick keeps its value, so the loss repeats only every fourth poll.
    m_state.PollTick = 0;
    for (int i = 0; i < int(kRestingNeedle.size()); ++i) {
        m_state.needles.SetNeedle(i, kRestingNeedle[i]);
        controls.setText(LinkControls::Value[i], kZero);
    }
    if (m_hooks.stopTimer2)
        m_hooks.stopTimer2();
    controls.setText(LinkControls::StatusLine, LoadText(kTextReady));
}

void UpsLink::onTextChanged(const QString &name)
{
    if (name == LinkControls::Connect)
        linkIndicatorChanged();
}

void UpsLink::linkIndicatorChanged()
{
    // Red here means the link is coming back (after a loss or at start).
    if (m_state.controls.colour(LinkControls::Connect) == ColourRed) {
        m_state.controls.setVisible(LinkControls::AlertLine1, false);
        m_state.controls.setVisible(LinkControls::AlertLine2, false);
    }
    // Fails quietly while the port is closed (at load, before it is opened).
    sendCommand(UpsProtocol::InformationQuery);
}

void UpsLink::receive(int commEvent, const QByteArray &input)
{
    if (commEvent != ReceiveEvent)
        return;
    const qsizetype room = MaxRxBuffer - m_state.RxBuffer.size();
    if (room <= 0 || input.isEmpty())
        return;
    // One character per byte: the counts and positions of the replies are in bytes.
    m_state.RxBuffer.append(QString::fromLatin1(input.left(room)));
    m_state.controls.setText(LinkControls::RxMirror, m_state.RxBuffer);

    if (const auto fields = UpsProtocol::informationFields(m_state.RxBuffer)) {
        m_decoder.applyInformation(*fields);
        clearRxBuffer();
        // An information reply counts as an answer for the link supervision.
        m_state.LastReplyTick = m_state.PollTick;
    }
    if (UpsProtocol::isStatusReply(m_state.RxBuffer))
        decodeStatusReply();
}

void UpsLink::decodeStatusReply()
{
    // A copy: the hooks below may let other handlers run and touch the buffer.
    const QString reply = m_state.RxBuffer;
    m_decoder.applyStatus(reply);
    if (m_hooks.powerStateStep)
        m_hooks.powerStateStep(UpsProtocol::field(reply, UpsProtocol::StatusBits).toString());
    m_state.controls.setText(LinkControls::Connect, LoadText(kTextConnected));
    m_state.controls.setColour(LinkControls::Connect, ColourBlue);
    clearRxBuffer();
    m_state.LastReplyTick = m_state.PollTick;
}
