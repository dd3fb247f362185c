/*
 * Answers a byte stream as a dial-up modem would, with no terminal or real clock involved.
 * receive() cuts the stream into commands at each carriage return, command() walks through one AT
 * line, and dial() looks up the planned result. That result goes straight into the Exchange or
 * waits in m_result until advance() has moved the clock far enough. Pending bytes, echo setting,
 * dial count and clock carry over between calls.
 */
#include "modemsim/core/ModemUnit.h"

#include <QtGlobal>

#include <utility>

using std::chrono::milliseconds;

ModemUnit::ModemUnit(QList<DialPlan> plans) : m_plans(std::move(plans)) {}

QByteArray ModemUnit::resultLine(const char *text)
{
    return QByteArray("\r\n") + text + "\r\n";
}

QList<ModemUnit::Exchange> ModemUnit::receive(const QByteArray &bytes)
{
    QList<Exchange> exchanges;
    Exchange current;
    // m_pending outlives the call, current does not: "AT" now and "\r" later give an Exchange with
    // echo alone, then one with "AT\r" received but only "\r" as echo.
    for (const char c : bytes) {
        // A modem echoes what it receives as it receives it, before it acts on a command.
        if (m_echo)
            current.echo += c;
        m_pending += c;
        if (c == '\r') {
            current.received = std::exchange(m_pending, QByteArray());
            QByteArray line = current.received;
            // The CR was added last, so once line feeds are gone chop(1) removes exactly it. After
            // CR LF, the LF arrives at the head of the next command.
            line.replace('\n', QByteArray());
            line.chop(1);
            command(line, &current);
            exchanges.append(std::exchange(current, Exchange()));
        } else if (m_pending.size() > MaxCommandBytes) {
            // Byte 257 ends up here unless it is the carriage return itself.
            current.received = std::exchange(m_pending, QByteArray());
            current.dropped = true;
            exchanges.append(std::exchange(current, Exchange()));
        }
    }
    if (!current.echo.isEmpty())
        exchanges.append(current);
    return exchanges;
}

void ModemUnit::command(const QByteArray &line, Exchange *exchange)
{
    // Any command abandons a dial still under way, as a key pressed while a modem dials.
    if (m_result) {
        exchange->event = QStringLiteral("dial %1 abandoned").arg(m_result->dial);
        m_result.reset();
    }
    const QByteArray text = line.trimmed();
    if (text.size() < 2 || qstrnicmp(text.constData(), "AT", 2) != 0)
        return; // not for the modem: no answer, as from a real one
    const QByteArray body = text.mid(2).toUpper();
    bool good = true;
    // Commands act as they are met: "ATE0E5" turns echo off, then answers ERROR. A bare "AT" skips
    // the loop and gets OK.
    for (qsizetype i = 0; i < body.size() && good;) {
        const char c = body[i++];
        auto digits = [&] {
            const qsizetype start = i;
            while (i < body.size() && body[i] >= '0' && body[i] <= '9')
                ++i;
            return body.mid(start, i - start);
        };
        switch (c) {
        case ' ':
            break;
        case 'D':
            // D takes the rest of the line, in the case it was typed: for "ATDT555" i is 1 and the
            // number is "T555". dial() decides the reply, so the closing OK is skipped.
            dial(text.mid(2 + i), exchange);
            return;
        case 'E': {
            const QByteArray n = digits();
            good = n.isEmpty() || n == "0" || n == "1";
            if (good)
                m_echo = n != "0";
            break;
        }
        case 'Z':
            digits();
            m_echo = true;
            break;
        case 'S':
            // Sn=v, Sn?
            good = !digits().isEmpty();
            if (good && i < body.size() && body[i] == '=') {
                ++i;
                digits();
            } else if (good && i < body.size() && body[i] == '?') {
                ++i;
            }
            break;
        case '&':
            good = i < body.size() && body[i] >= 'A' && body[i] <= 'Z';
            ++i;
            digits();
            break;
        default:
            // H (hook), L, M, Q, V, X and the like take a number and change nothing here.
            good = c >= 'A' && c <= 'Z';
            digits();
            break;
        }
    }
    exchange->reply = resultLine(good ? "OK" : "ERROR");
}

void ModemUnit::dial(const QByteArray &number, Exchange *exchange)
{
    ++m_dials;
    // m_dials already counts this dial. With the plan busy,ok dial 1 reads index 0, dial 2 index
    // 1, and dial 3 falls back to last(), which needs a list that is not empty.
    const DialPlan plan =
        m_plans.isEmpty() ? DialPlan{} : m_plans.value(m_dials - 1, m_plans.last());
    exchange->event = QStringLiteral("dial %1 %2 %3")
                          .arg(m_dials)
                          .arg(QString::fromLatin1(number), DialPlan::word(plan.result));
    QByteArray result;
    switch (plan.result) {
    case DialPlan::Result::Ok:
        result = resultLine("OK");
        break;
    case DialPlan::Result::Busy:
        result = resultLine("BUSY") + resultLine("OK");
        break;
    case DialPlan::Result::BusyOnly:
        result = resultLine("BUSY");
        break;
    case DialPlan::Result::NoCarrier:
        result = resultLine("NO CARRIER");
        break;
    case DialPlan::Result::NoDialtone:
        result = resultLine("NO DIALTONE");
        break;
    case DialPlan::Result::NoAnswer:
        result = resultLine("NO ANSWER");
        break;
    case DialPlan::Result::Silent:
        return;
    }
    if (plan.delay <= milliseconds(0))
        exchange->reply = result;
    else
        m_result = Pending{m_now + plan.delay, result, m_dials};
}

std::optional<milliseconds> ModemUnit::pendingIn() const
{
    if (!m_result)
        return std::nullopt;
    return std::max(m_result->due - m_now, milliseconds(0));
}

QByteArray ModemUnit::advance(milliseconds step)
{
    m_now += step;
    if (!m_result || m_result->due > m_now)
        return {};
    // Emptying m_result as it is read hands each result out once. One planned at clock 1000 with a
    // delay of 2500 comes out when the clock reaches 3500.
    return std::exchange(m_result, std::nullopt)->bytes;
}
