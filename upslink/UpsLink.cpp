#include "upslink/UpsLink.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "platform/SerialLine.h"
#include "records/EventLog.h"
#include "upslink/UpsCommandSink.h"
#include "upslink/UpsLinkLog.h"
#include "upslink/UpsProtocol.h"

namespace {

// The automatic search tries COM1 to COM4.
constexpr int16_t kLastPortIndex = 3;

} // namespace

UpsLink::UpsLink(SerialLine &line, UpsCommandSink &commands, QObject *parent)
    : QObject(parent), m_line(line), m_commands(commands)
{
    m_timer1.setInterval(Timer1Interval);
    tickOnWholeSeconds(m_timer1);
    connect(&m_timer1, &QTimer::timeout, this, &UpsLink::pollTick);
    connect(&m_linkState, &LinkState::linkChanged, this, &UpsLink::linkChanged);
}

void UpsLink::resetToDesign()
{
    m_linkState.reset();
    m_portIndex = 0;
    m_rxBuffer.clear();
    m_pollTick = 0;
    m_lastReplyTick = 0;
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

void UpsLink::setSource(LinkSource::Kind kind, int comPort)
{
    m_linkState.setSource(
        LinkSource{kind, comPort, kind == LinkSource::Kind::NutServer ? m_nutName : QString()});
}

void UpsLink::failOpening(TextId messageId, LinkSource::Kind kind)
{
    // Stopped before the box: its nested loop would otherwise keep polling a dead line.
    setTimerEnabled(false);
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        LoadText(messageId), LoadText(TextId::Warning));
    setSource(kind);
}

QString UpsLink::sourceText() const
{
    if (!m_nutName.isEmpty())
        return QStringLiteral("NUT ") + m_nutName;
    return QStringLiteral("serial COM%1").arg(m_line.CommPort());
}

void UpsLink::retryFailedOpening(std::function<void(const QString &, Priority)> notice,
                                 std::function<QString()> whyNot)
{
    m_retryNotice = std::move(notice);
    m_whyNot = std::move(whyNot);
}

int UpsLink::openConfiguredPort()
{
    const int16_t configured = module1().Settings[SettingsRecord::UpsPort];
    if (configured != 0)
        return openPortNumber(configured) ? configured : 0;
    // The first port that opens is taken; nobody checks that a UPS answers on it.
    for (m_portIndex = 0;; ++m_portIndex) {
        const int comPort = m_portIndex + 1;
        if (openPortNumber(comPort))
            return comPort;
        if (m_portIndex >= kLastPortIndex)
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
        setSource(LinkSource::Kind::NutServer);
        return;
    }
    if (const int comPort = openConfiguredPort()) {
        setSource(LinkSource::Kind::SerialPort, comPort);
        return;
    }
    const bool searched = module1().Settings[SettingsRecord::UpsPort] == 0;
    if (m_retryNotice)
        retryLater(searched);
    else if (searched)
        failOpening(TextId::NoComPortUsable, LinkSource::Kind::NoPortUsable);
    else
        failOpening(TextId::AppointedComPortInvalid, LinkSource::Kind::PortNotUsable);
}

void UpsLink::retryLater(bool searched)
{
    setSource(searched ? LinkSource::Kind::NoPortUsable : LinkSource::Kind::PortNotUsable);
    m_openRetryPending = true;
    QString why = searched ? QStringLiteral("none of COM1 to COM4 opens")
                           : (m_whyNot ? m_whyNot() : QString());
    if (why.isEmpty())
        why =
            QStringLiteral("COM%1 does not open").arg(module1().Settings[SettingsRecord::UpsPort]);
    m_retryNotice(QStringLiteral("UPS line not open (%1): it is tried again at each poll").arg(why),
                  Priority::Warning);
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
    setSource(LinkSource::Kind::SerialPort, comPort);
    m_retryNotice(QStringLiteral("UPS line COM%1 open: the UPS is read from now on").arg(comPort),
                  Priority::Info);
}

void UpsLink::pollTick()
{
    ++m_pollTick;
    // Whatever part of a reply had arrived is dropped: the new query gets a fresh buffer.
    m_rxBuffer.clear();
    reopenAfterHangUp();
    retryOpening();
    sendCommand(UpsCommand::of(UpsCommand::Kind::StatusQuery));
    if (int64_t(m_pollTick) - m_lastReplyTick > LostAfterPolls)
        declareLinkLost();
    emit polled();
}

void UpsLink::declareLinkLost()
{
    qCDebug(lcUpsLink) << "link lost: poll" << m_pollTick << "last reply at" << m_lastReplyTick;
    m_linkState.setLink(LinkState::Link::Lost);
    // LastReplyTick keeps its value, so the loss repeats only every fourth poll.
    m_pollTick = 0;
    emit linkLost();
}

void UpsLink::linkChanged()
{
    // The UPS is asked what it is whenever the link changes, found or lost; never because a
    // caption was written. Fails quietly while the port is closed.
    sendCommand(UpsCommand::of(UpsCommand::Kind::InformationQuery));
}

void UpsLink::lineHungUp()
{
    // The control has closed the device; polling goes on, finds the link lost and tries the
    // port again at every tick.
    WriteLog(QStringLiteral("UPS line COM%1 closed: the device went away").arg(m_line.CommPort()),
             Priority::Warning);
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
    const qsizetype room = MaxRxBuffer - m_rxBuffer.size();
    if (room <= 0 || input.isEmpty())
        return;
    // One character per byte: the counts and positions of the replies are in bytes.
    m_rxBuffer.append(QString::fromLatin1(input.left(room)));

    if (const auto fields = UpsProtocol::informationFields(m_rxBuffer))
        acceptReading(ReplyDecoder::readInformation(*fields));
    // The reading is taken before its handlers run: they may let others touch the buffer.
    if (UpsProtocol::isStatusReply(m_rxBuffer))
        acceptReading(ReplyDecoder::readStatus(m_rxBuffer));
}

void UpsLink::acceptReading(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Information) {
        m_rxBuffer.clear();
        // An information reply counts as an answer for the link supervision.
        m_lastReplyTick = m_pollTick;
        emit replyDecoded(reading);
        return;
    }
    emit replyDecoded(reading);
    m_linkState.setLink(LinkState::Link::Connected);
    m_rxBuffer.clear();
    m_lastReplyTick = m_pollTick;
}
