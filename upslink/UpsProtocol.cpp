/*
 * Spells commands as line text and recognises and splits the replies. Outgoing commands pass from
 * text to bytes to a single write on an open port. Incoming text is tested by length and shape
 * alone, so a caller can test a growing buffer after each arrival until a form matches.
 */
#include "upslink/UpsProtocol.h"

#include "platform/SerialLine.h"

namespace UpsProtocol {

namespace {

constexpr char CarriageReturn = '\r';
constexpr int InformationCommaCount = InformationFieldCount - 1;

} // namespace

QStringView trimBlanks(QStringView field)
{
    // Only the view is narrowed, so the result still points into the caller's text and must not
    // outlive it.
    while (!field.isEmpty() && field.front() == QLatin1Char(' '))
        field = field.mid(1);
    while (!field.isEmpty() && field.back() == QLatin1Char(' '))
        field.chop(1);
    return field;
}

QString commandText(const UpsCommand &command)
{
    using Kind = UpsCommand::Kind;
    switch (command.kind) {
    case Kind::StatusQuery:
        return QStringLiteral("Q1");
    case Kind::InformationQuery:
        return QStringLiteral("MD");
    case Kind::QuickTest:
        return QStringLiteral("T");
    case Kind::DeepTest:
        return QStringLiteral("TL");
    case Kind::CancelTest:
        return QStringLiteral("CT");
    case Kind::BeeperToggle:
        return QStringLiteral("Q");
    case Kind::SwitchOff: {
        // The 2 is a minimum width: a delay of 4 with a return after 3 gives "S04R0003", while a
        // delay of 100 would keep its three digits.
        QString text = command.offDelay == 0 ? QStringLiteral("S.5")
                                             : QStringLiteral("S%1").arg(int(command.offDelay), 2,
                                                                         10, QLatin1Char('0'));
        // R0000 is outside the command's range, and units of this family take it as "stay
        // off": a return is at least a minute.
        if (command.returnAfter > 0)
            text += QStringLiteral("R%1").arg(int(command.returnAfter), 4, 10, QLatin1Char('0'));
        return text;
    }
    case Kind::CancelSwitchOff:
        return QStringLiteral("C");
    }
    return QString();
}

QByteArray commandBytes(const UpsCommand &command)
{
    QByteArray bytes = commandText(command).toLatin1();
    bytes.append(CarriageReturn);
    return bytes;
}

bool send(SerialLine &line, const UpsCommand &command)
{
    if (!line.PortOpen())
        return false;
    return line.Output(commandBytes(command));
}

bool isStatusReply(QStringView text)
{
    // The length is tested first, which also keeps front() from being called on an empty view.
    return text.size() > StatusReplyLength && text.front() == QLatin1Char('(');
}

bool isInformationReply(QStringView text)
{
    return text.size() >= InformationReplyMinLength &&
           text.count(QLatin1Char(',')) == InformationCommaCount;
}

std::optional<std::array<QString, InformationFieldCount>> informationFields(QStringView text)
{
    // The exact comma count checked here is what lets the loop below fill every field: the first
    // eight end at a comma, and the ninth, finding none, runs to the end of the text.
    if (!isInformationReply(text))
        return std::nullopt;
    std::array<QString, InformationFieldCount> fields;
    qsizetype start = 0;
    for (int i = 0; i < InformationFieldCount; ++i) {
        qsizetype comma = text.indexOf(QLatin1Char(','), start);
        if (comma < 0)
            comma = text.size();
        // toString() copies the characters, so the fields stay valid after the receive buffer is
        // cleared.
        fields[i] = trimBlanks(text.mid(start, comma - start)).toString();
        start = comma + 1;
    }
    return fields;
}

} // namespace UpsProtocol
