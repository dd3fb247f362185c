#pragma once

#include "common/UpsCommand.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

class SerialLine;

// The bytes on the UPS line: commands out, the two reply forms in.
namespace UpsProtocol {

// Characters 1..46 of a status reply; the carriage return that ends it is not needed.
constexpr qsizetype StatusReplyLength = 46;
constexpr qsizetype InformationReplyMinLength = 30;
constexpr int InformationFieldCount = 9;

// The field without leading and trailing blanks (only the blank character).
QStringView trimBlanks(QStringView field);

// The command's text on the line, the one place it is spelt: "Q1", "MD", "T", "TL", "CT", "Q",
// "C"; the switch-off "S.5" for an offDelay of 0, otherwise "S" and the delay in at least two
// digits ("S04", "S10"), and with a return "R" and its minutes in four digits ("S.5R0003"). The
// shutdown hook's flag and the shutdown check print it too.
QString commandText(const UpsCommand &command);

// The command text and one carriage return, nothing else.
QByteArray commandBytes(const UpsCommand &command);

// One write; nothing goes out while the port is closed. False when not sent.
bool send(SerialLine &line, const UpsCommand &command);

// Longer than 46 characters and starting with "(".
bool isStatusReply(QStringView text);

// At least 30 characters and exactly eight commas.
bool isInformationReply(QStringView text);

// The nine comma-separated fields, each without leading and trailing blanks (only
// the blank: a carriage return stays in its field); nothing unless the text is an
// information reply.
std::optional<std::array<QString, InformationFieldCount>> informationFields(QStringView text);

// Status reply fields by their 1-based positions.
struct FieldSpan
{
    qsizetype first;
    qsizetype length;
};
constexpr FieldSpan InputVoltage{2, 5};
constexpr FieldSpan FaultVoltage{8, 5};
constexpr FieldSpan OutputVoltage{14, 5};
constexpr FieldSpan Load{20, 3};
constexpr FieldSpan Frequency{24, 4};
constexpr FieldSpan CellVoltage{29, 4};
constexpr FieldSpan Temperature{34, 4};
constexpr FieldSpan StatusBits{39, 4}; // bits 7..4: mains, battery low, bypass, UPS failed

inline QStringView field(QStringView reply, FieldSpan span)
{
    return reply.mid(span.first - 1, span.length);
}

} // namespace UpsProtocol
