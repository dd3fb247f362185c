/*
 * Builds the commands for the serial line, and recognises and splits the replies gathered from it.
 * The checks look only at the text passed in, so a caller can repeat them as more bytes arrive,
 * and splitting starts with its own check.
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
    while (!field.isEmpty() && field.front() == QLatin1Char(' '))
        field = field.mid(1);
    while (!field.isEmpty() && field.back() == QLatin1Char(' '))
        field.chop(1);
    return field;
}

QByteArray commandBytes(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    bytes.append(CarriageReturn);
    return bytes;
}

bool send(SerialLine &line, const QString &text)
{
    if (!line.PortOpen())
        return false;
    return line.Output(commandBytes(text));
}

bool isStatusReply(QStringView text)
{
    // The length is tested first, since front() must not be called on an empty view.
    return text.size() > StatusReplyLength && text.front() == QLatin1Char('(');
}

bool isInformationReply(QStringView text)
{
    return text.size() >= InformationReplyMinLength &&
           text.count(QLatin1Char(',')) == InformationCommaCount;
}

std::optional<std::array<QString, InformationFieldCount>> informationFields(QStringView text)
{
    if (!isInformationReply(text))
        return std::nullopt;
    std::array<QString, InformationFieldCount> fields;
    qsizetype start = 0;
    for (int i = 0; i < InformationFieldCount; ++i) {
        qsizetype comma = text.indexOf(QLatin1Char(','), start);
        // No comma follows the ninth field, so it runs to the end of the text.
        if (comma < 0)
            comma = text.size();
        fields[i] = trimBlanks(text.mid(start, comma - start)).toString();
        start = comma + 1;
    }
    return fields;
}

} // namespace UpsProtocol
