#include "dialer/Dialer.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "common/TimerEnabled.h"
#include "dialer/QtWaitTimer.h"
#include "platform/AnsiCodec.h"
#include "platform/SerialLine.h"

namespace {

constexpr char LineSettings[] = "9600,N,8,1";
constexpr char HangUpCommand[] = "ATH\r";

// Whether the event behind the dial still holds.
bool stillHolds(const PowerFlags &flags, uint8_t dialReason)
{
    switch (dialReason) {
    case 1:
        return flags.mainsFailed;
    case 2:
        return flags.batteryLow;
    case 3:
        return flags.upsFailed;
    default:
        return false;
    }
}

} // namespace

Dialer::Dialer(const PowerState &power, SerialLine &modem, WaitTimer *wait, QObject *parent)
    : QObject(parent), m_power(power), m_modem(modem), m_wait(wait)
{
    if (!m_wait) {
        m_ownWait = std::make_unique<QtWaitTimer>();
        m_wait = m_ownWait.get();
    }
    connect(m_wait, &WaitTimer::timeout, this, &Dialer::waitElapsed);
    m_timerDial.setSingleShot(true);
    connect(&m_timerDial, &QTimer::timeout, this, &Dialer::tick);
}

Dialer::~Dialer() = default;

void Dialer::setConfirmationDelay()
{
    m_timerDial.setInterval(TimerDialInterval);
}

void Dialer::tick()
{
    if (stillHolds(m_power.flags(), m_dialReason))
        Dial();
    setTimerEnabled(false);
}

void Dialer::arm(uint8_t reason)
{
    m_dialReason = reason;
    setTimerEnabled(true);
}

void Dialer::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timerDial, enabled);
}

QByteArray Dialer::dialCommand(const QString &phoneNumber)
{
    QString number;
    number.reserve(phoneNumber.size());
    for (const QChar c : phoneNumber)
        if (c.category() != QChar::Other_Control)
            number += c;
    // Blanks only, as typed around the number; the control characters are gone already.
    qsizetype first = 0;
    qsizetype end = number.size();
    while (first < end && number[first] == u' ')
        ++first;
    while (end > first && number[end - 1] == u' ')
        --end;
    if (first == end)
        return {};
    return "ATDT" + toAnsi(number.mid(first, end - first)) + ";\r";
}

void Dialer::Dial()
{
    // A tick that falls due while a dial is under way must not start a second one over it.
    if (dialling())
        return;
    m_command = dialCommand(module1().Settings.PhoneNumber);
    if (m_command.isEmpty())
        return;

    if (m_modem.PortOpen())
        m_modem.setPortOpen(false);
    m_modem.setSettings(QString::fromLatin1(LineSettings));
    // A port number the line refuses (0 before any settings are saved) would leave the line
    // on its previous port, which may be the UPS's: treat it as a port that cannot be used.
    if (!m_modem.setCommPort(module1().Settings[SettingsRecord::ModemPort]) ||
        !m_modem.setPortOpen(true)) {
        showStatus(TextId::ModemPortUnusable);
        return;
    }
    m_wentThrough = false;
    m_attempts = 0;
    startAttempt();
}

void Dialer::startAttempt()
{
    m_reply.clear();
    m_modem.setInBufferCount(0);
    m_modem.Output(m_command);
    m_phase = Phase::AwaitingResult;
    m_wait->start(AnswerTimeout);
}

void Dialer::receive(int commEvent, const QByteArray &input)
{
    // Outside an attempt's wait the modem's words (the OK to a hang-up) answer nothing we
    // asked; a vanished device is noticed by the answer time-out.
    if (commEvent != SerialLine::comEvReceive || m_phase != Phase::AwaitingResult ||
        input.isEmpty())
        return;
    m_reply += input;
    if (m_reply.size() > MaxReplyBytes)
        m_reply = m_reply.right(MaxReplyBytes);
    // CR and LF framing the modem's lines would break the one-line status area.
    emit modemReplyShown(fromAnsi(m_reply).simplified());
    testReply();
}

void Dialer::testReply()
{
    // A modem with echo on sends the command back first; the number in it is no result.
    QByteArray words = m_reply;
    if (words.startsWith(m_command))
        words.remove(0, m_command.size());
    else if (m_command.startsWith(words))
        return;

    if (words.contains("OK")) {
        emit beepRequested();
        if (words.contains("BUSY")) {
            showStatus(TextId::LineBusy);
            hangUp();
            return;
        }
        showStatus(TextId::DialSucceededHangingUp);
        m_phase = Phase::Ringing;
        m_wait->start(RingTime);
    } else if (words.contains("NO CARRIER")) {
        showStatus(TextId::VoidPhoneNumber);
        hangUp();
    } else if (words.contains("NO DIALTONE")) {
        showStatus(TextId::NoDialTone);
        hangUp();
    }
}

void Dialer::hangUp()
{
    m_modem.Output(HangUpCommand);
    m_phase = Phase::HangingUp;
    m_wait->start(HangUpPause);
}

void Dialer::waitElapsed()
{
    switch (m_phase) {
    case Phase::Idle:
        return;
    case Phase::AwaitingResult:
        // No modem on the line: the dial ends here, without a hang-up, and the port stays
        // open until the next dial or the end of the program closes it.
        m_phase = Phase::Idle;
        showStatus(TextId::CannotDial);
        return;
    case Phase::Ringing:
        showStatus(TextId::HangUp);
        m_wentThrough = true;
        hangUp();
        return;
    case Phase::HangingUp:
        ++m_attempts;
        showStatus(TextId::DiallingTimes, m_attempts);
        if (m_wentThrough || m_attempts >= MaxAttempts)
            finish();
        else
            startAttempt();
        return;
    }
}

void Dialer::finish()
{
    m_phase = Phase::Idle;
    showStatus(m_wentThrough ? TextId::DialSucceeded : TextId::GiveUpDialing);
    m_modem.setPortOpen(false);
}

void Dialer::abortDial()
{
    if (!dialling())
        return;
    const Phase phase = std::exchange(m_phase, Phase::Idle);
    m_wait->stop();
    // Once "ATH" is out the line is already hung up.
    if (phase != Phase::HangingUp)
        m_modem.Output(HangUpCommand);
    m_modem.setPortOpen(false);
}

void Dialer::showStatus(TextId text, std::optional<int> attempt)
{
    emit statusShown(text, attempt);
}
