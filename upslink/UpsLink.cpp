#include "upslink/UpsLink.h"

#include "common/Colours.h"
#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/SerialLine.h"
#include "records/EventLog.h"
#include "upslink/UpsCommandSink.h"
#include "upslink/UpsProtocol.h"

#include <array>

namespace {

namespace C = MainControl;

// String table ids.

// The automatic search tries COM1 to COM4.
constexpr int16_t kLastPortIndex = 3;

const QString kUnknown = QStringLiteral("UnKnown");
const QString kZero = QStringLiteral("0");

} // namespace

UpsLink::UpsLink(MainState &state, SerialLine &line, UpsCommandSink &commands, QObject *parent)
    : QObject(parent), m_state(state), m_line(line), m_commands(commands), m_decoder(state)
{
    m_timer1.setInterval(Timer1Interval);
    connect(&m_timer1, &QTimer::timeout, this, &UpsLink::pollTick);
    connect(m_state.controls.textSignal(C::lblConnect), &ControlTextSignal::textChanged, this,
            &UpsLink::linkIndicatorChanged);
}

void UpsLink::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer1, enabled);
}

bool UpsLink::sendCommand(const UpsCommand &command)
{
    return m_commands.send(command);
}

bool UpsLink::openPortNumber(int comPort)
{
    if (m_line.PortOpen())
        return true;
    // A number the control refuses (a hand-edited -1, say) must not fall back to the
    // port number it already holds.
    return m_line.setCommPort(comPort) && m_line.setPortOpen(true);
}

void UpsLink::failOpening(TextId messageId, TextId portLineId)
{
    // Stopped before the box: its nested loop would otherwise keep polling a dead line.
    setTimerEnabled(false);
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        LoadText(messageId), LoadText(TextId::Warning));
    m_state.controls.setText(C::Label14, LoadText(portLineId));
}

QString UpsLink::sourceText() const
{
    if (!m_nutName.isEmpty())
        return QStringLiteral("NUT ") + m_nutName;
    return QStringLiteral("serial COM%1").arg(m_line.CommPort());
}

void UpsLink::retryFailedOpening(std::function<void(const QString &)> notice,
                                 std::function<QString()> whyNot)
{
    m_retryNotice = std::move(notice);
    m_whyNot = std::move(whyNot);
}

void UpsLink::showInstalledOn(int comPort)
{
    m_state.controls.setText(C::Label14,
                             LoadText(TextId::UpsInstalledOnCom) + QString::number(comPort));
}

void UpsLink::showFollowedServer()
{
    QString installedOn = LoadText(TextId::UpsInstalledOnCom);
    if (installedOn.endsWith(QLatin1String("com"), Qt::CaseInsensitive))
        installedOn.chop(3);
    m_state.controls.setText(C::Label14, installedOn + m_nutName);
}

void UpsLink::showPortLine()
{
    if (!m_nutName.isEmpty())
        showFollowedServer();
    // A port that did not open keeps the line that says so.
    else if (m_line.PortOpen())
        showInstalledOn(m_line.CommPort());
}

int UpsLink::openConfiguredPort()
{
    const int16_t configured = module1().Settings[SettingsRecord::UpsPort];
    if (configured != 0)
        return openPortNumber(configured) ? configured : 0;
    // The first port that opens is taken; nobody checks that a UPS answers on it.
    for (m_state.PortIndex = 0;; ++m_state.PortIndex) {
        const int comPort = m_state.PortIndex + 1;
        if (openPortNumber(comPort))
            return comPort;
        if (m_state.PortIndex >= kLastPortIndex)
            return 0;
    }
}

void UpsLink::openUpsPort()
{
    m_reopenPending = false;
    m_openRetryPending = false;
    if (!m_nutName.isEmpty()) {
        // A server that cannot be reached is a link that does not answer, not a bad port.
        m_line.setPortOpen(true);
        showFollowedServer();
        return;
    }
    if (const int comPort = openConfiguredPort()) {
        showInstalledOn(comPort);
        return;
    }
    const bool searched = module1().Settings[SettingsRecord::UpsPort] == 0;
    if (m_retryNotice)
        retryLater(searched);
    else if (searched)
        failOpening(TextId::NoComPortUsable, TextId::ComPortInvalid);
    else
        failOpening(TextId::AppointedComPortInvalid, TextId::PortInvalid);
}

void UpsLink::retryLater(bool searched)
{
    m_state.controls.setText(C::Label14,
                             LoadText(searched ? TextId::ComPortInvalid : TextId::PortInvalid));
    m_openRetryPending = true;
    QString why = searched ? QStringLiteral("none of COM1 to COM4 opens")
                           : (m_whyNot ? m_whyNot() : QString());
    if (why.isEmpty())
        why =
            QStringLiteral("COM%1 does not open").arg(module1().Settings[SettingsRecord::UpsPort]);
    m_retryNotice(
        QStringLiteral("UPS line not open (%1): it is tried again at each poll").arg(why));
}

void UpsLink::retryOpening()
{
    if (!m_openRetryPending)
        return;
    // Quietly until it opens: a device still missing is not logged again.
    const int comPort = openConfiguredPort();
    if (comPort == 0)
        return;
    m_openRetryPending = false;
    showInstalledOn(comPort);
    m_retryNotice(QStringLiteral("UPS line COM%1 open: the UPS is read from now on").arg(comPort));
}

void UpsLink::clearRxBuffer()
{
    m_state.RxBuffer.clear();
    m_state.controls.setText(C::Text3, m_state.RxBuffer);
}

void UpsLink::pollTick()
{
    ++m_state.PollTick;
    // Whatever part of a reply had arrived is dropped: the new query gets a fresh buffer.
    clearRxBuffer();
    reopenAfterHangUp();
    retryOpening();
    sendCommand(UpsCommand::of(UpsCommand::Kind::StatusQuery));
    if (int64_t(m_state.PollTick) - m_state.LastReplyTick > LostAfterPolls)
        showLinkLost();
    emit polled();
}

void UpsLink::showLinkLost()
{
    ControlModel &controls = m_state.controls;
    // Text before colour: the indicator change must still see the state being left.
    controls.setText(C::lblConnect, LoadText(TextId::NoConn));
    controls.setColour(C::lblConnect, ColourRed);
    for (const ControlName &name : C::Label7)
        controls.setText(name, kUnknown);
    // The colours stay: the warning line keeps showing the last known state.
    for (const ControlName *name : {&C::lblAc, &C::lblBatt, &C::lblBattIn, &C::lblUps})
        controls.setText(*name, QString());
    // LastReplyTick keeps its value, so the loss repeats only every fourth poll.
    m_state.PollTick = 0;
    for (int i = 0; i < Needles::Count; ++i) {
        m_state.needles.SetNeedle(i, Needles::restingValue(i));
        controls.setText(C::Label2[i], kZero);
    }
    controls.setText(C::Label13, LoadText(TextId::Ready));
    // After the status line: a countdown that goes on without the link shows itself there.
    emit linkLost();
}

void UpsLink::linkIndicatorChanged()
{
    // Red here means the link is coming back (after a loss or at start).
    if (m_state.controls.colour(C::lblConnect) == ColourRed) {
        m_state.controls.setVisible(C::lblAlert[1], false);
        m_state.controls.setVisible(C::lblAlert[2], false);
    }
    // Fails quietly while the port is closed (at load, before it is opened).
    if (!m_queriesStopped)
        sendCommand(UpsCommand::of(UpsCommand::Kind::InformationQuery));
}

void UpsLink::lineHungUp()
{
    // The control has closed the device; polling goes on, finds the link lost and tries the
    // port again at every tick.
    WriteLog(QStringLiteral("UPS line COM%1 closed: the device went away").arg(m_line.CommPort()));
    m_reopenPending = !m_line.PortOpen();
}

void UpsLink::reopenAfterHangUp()
{
    if (!m_reopenPending)
        return;
    // The control looks the COM number's device up again at every open, so a USB adapter
    // plugged back in, or a by-id name now pointing at a new node, is found by its path.
    // A device still missing costs one failed open() per poll and is not logged again.
    if (!m_line.PortOpen() && !m_line.setPortOpen(true))
        return;
    m_reopenPending = false;
    WriteLog(
        QStringLiteral("UPS line COM%1 open again: the device is back").arg(m_line.CommPort()));
}

void UpsLink::receive(int commEvent, const QByteArray &input)
{
    if (commEvent == SerialLine::comEvCD) {
        lineHungUp();
        return;
    }
    if (commEvent != SerialLine::comEvReceive)
        return;
    const qsizetype room = MaxRxBuffer - m_state.RxBuffer.size();
    if (room <= 0 || input.isEmpty())
        return;
    // One character per byte: the counts and positions of the replies are in bytes.
    m_state.RxBuffer.append(QString::fromLatin1(input.left(room)));
    m_state.controls.setText(C::Text3, m_state.RxBuffer);

    if (const auto fields = UpsProtocol::informationFields(m_state.RxBuffer))
        acceptReading(ReplyDecoder::readInformation(*fields));
    // The reading is taken before its handlers run: they may let others touch the buffer.
    if (UpsProtocol::isStatusReply(m_state.RxBuffer))
        acceptReading(ReplyDecoder::readStatus(m_state.RxBuffer));
}

void UpsLink::acceptReading(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Information) {
        m_decoder.showInformation(reading.information);
        clearRxBuffer();
        // An information reply counts as an answer for the link supervision.
        m_state.LastReplyTick = m_state.PollTick;
        emit replyDecoded(reading);
        return;
    }
    m_decoder.showStatus(reading);
    emit replyDecoded(reading);
    m_state.controls.setText(C::lblConnect, LoadText(TextId::Conn));
    m_state.controls.setColour(C::lblConnect, ColourBlue);
    clearRxBuffer();
    m_state.LastReplyTick = m_state.PollTick;
}
