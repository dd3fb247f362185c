#include "config/SettingsFile.h"

#include "platform/AnsiCodec.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <cstdint>
#include <optional>

namespace {

// A valid line is well under a hundred bytes plus the phone number; reading a
// bounded amount keeps a huge or endless file from stalling the start-up.
constexpr qint64 MaxFileBytes = 64 * 1024;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Walks the fields of one line. Once a field has no comma after it, the line
// is used up and every further field is missing.
class FieldReader
{
public:
    explicit FieldReader(QStringView line) : m_line(line) {}

    // `where`, when given, gets the field's digits: a view into the line.
    std::optional<int16_t> number(QStringView *where = nullptr)
    {
        const std::optional<QStringView> token = rawField();
        if (!token)
            return std::nullopt;
        if (where)
            *where = token->trimmed();
        return parseInt16(token->trimmed());
    }

    std::optional<QString> text()
    {
        if (m_usedUp)
            return std::nullopt;
        qsizetype start = m_pos;
        while (start < m_line.size() && isBlank(m_line[start]))
            ++start;
        if (start >= m_line.size() || m_line[start] != u'"') {
            const std::optional<QStringView> token = rawField();
            return token ? std::optional<QString>(token->trimmed().toString()) : std::nullopt;
        }
        const qsizetype close = m_line.indexOf(u'"', start + 1);
        if (close < 0)
            return std::nullopt;
        m_pos = close + 1;
        rawField(); // whatever stands between the closing quote and the comma
        return m_line.sliced(start + 1, close - start - 1).toString();
    }

private:
    std::optional<QStringView> rawField()
    {
        if (m_usedUp)
            return std::nullopt;
        const qsizetype comma = m_line.indexOf(u',', m_pos);
        const qsizetype end = comma < 0 ? m_line.size() : comma;
        const QStringView field = m_line.sliced(m_pos, end - m_pos);
        if (comma < 0)
            m_usedUp = true;
        else
            m_pos = comma + 1;
        return field;
    }

    static std::optional<int16_t> parseInt16(QStringView token)
    {
        const bool negative = token.startsWith(u'-');
        const QStringView digits = negative ? token.sliced(1) : token;
        if (digits.isEmpty())
            return std::nullopt;
        int32_t value = 0;
        for (QChar c : digits) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
            if (value > 32768)
                return std::nullopt;
        }
        if (negative)
            value = -value;
        if (value < INT16_MIN || value > INT16_MAX)
            return std::nullopt;
        return static_cast<int16_t>(value);
    }

    QStringView m_line;
    qsizetype m_pos = 0;
    bool m_usedUp = false;
};

// `languageField`, when given, gets where the language stands in the line.
bool readFields(FieldReader &reader, SettingsRecord &record, QStringView *languageField = nullptr)
{
    for (int item = SettingsRecord::UpsPort; item <= SettingsRecord::DialOptions; ++item) {
        const std::optional<int16_t> value = reader.number();
        if (!value)
            return false;
        record.items[item] = *value;
    }
    const std::optional<QString> phone = reader.text();
    if (!phone)
        return false;
    record.PhoneNumber = *phone;
    const std::optional<int16_t> language = reader.number(languageField);
    if (!language)
        return false;
    record.items[SettingsRecord::Language] = *language;
    return true;
}

QByteArray settingsLine(const SettingsRecord &record)
{
    QByteArray line;
    for (int item = SettingsRecord::UpsPort; item <= SettingsRecord::DialOptions; ++item)
        line += QByteArray::number(record.items[item]) + ',';
    line += '"' + toAnsi(record.PhoneNumber) + "\",";
    line += QByteArray::number(record.items[SettingsRecord::Language]);
    line += "\r\n";
    return line;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    if (!replaceFileAtomically(path, bytes, &reason))
        return fail(error,
                    QStringLiteral("Cannot write the settings file %1: %2").arg(path, reason));
    return true;
}

// Only the first line counts, whichever line end it has.
QStringView firstLine(QStringView content)
{
    qsizetype lineEnd = content.indexOf(u'\n');
    const qsizetype cr = content.indexOf(u'\r');
    if (lineEnd < 0 || (cr >= 0 && cr < lineEnd))
        lineEnd = cr;
    return content.first(lineEnd < 0 ? content.size() : lineEnd);
}

} // namespace

bool readSettingsFile(const QString &path, SettingsRecord &record)
{
    // Only a regular file: opening a FIFO or a device at this name would block
    // the start-up.
    QByteArray bytes;
    if (RegularFile::read(path, &bytes, MaxFileBytes) != RegularFile::Status::Ok)
        return false;

    // GBK trail bytes never take the values of '"', ',', CR or LF, so the line
    // can be split after decoding.
    const QString content = fromAnsi(bytes);
    FieldReader reader(firstLine(content));
    return readFields(reader, record);
}

bool isStorablePhoneNumber(const QString &phoneNumber)
{
    // A quote ends the field early when read back; a control character would
    // reach the modem's dial command as one.
    for (QChar c : phoneNumber) {
        if (c == u'"' || c.category() == QChar::Other_Control)
            return false;
    }
    return fromAnsi(toAnsi(phoneNumber)) == phoneNumber;
}

bool writeSettingsFile(const QString &path, const SettingsRecord &record, QString *error)
{
    if (!isStorablePhoneNumber(record.PhoneNumber)) {
        return fail(error, QStringLiteral("The phone number cannot be stored in the settings file: "
                                          "it holds a double quote, a control character or a "
                                          "character the GBK code page lacks."));
    }
    return replaceFile(path, settingsLine(record), error);
}

bool writeSettingsLanguage(const QString &path, int16_t language, QString *error)
{
    QByteArray bytes;
    RegularFile::read(path, &bytes, MaxFileBytes + 1);
    // What lies beyond the part a start reads cannot be kept as it is.
    const bool keepable = bytes.size() <= MaxFileBytes;
    bytes.truncate(MaxFileBytes);
    SettingsRecord record;
    const QString content = fromAnsi(bytes);
    FieldReader reader(firstLine(content));
    if (readFields(reader, record) && keepable) {
        // The delimiters are ASCII bytes, which GBK never uses inside a character: read as
        // Latin-1 the line has the same fields, one character a byte, so the language's place
        // in the text is its place in the bytes.
        const QString latin1 = QString::fromLatin1(bytes);
        FieldReader byByte(firstLine(latin1));
        SettingsRecord same;
        QStringView field;
        if (readFields(byByte, same, &field)) {
            bytes.replace(field.data() - latin1.constData(), field.size(),
                          QByteArray::number(language));
            return replaceFile(path, bytes, error);
        }
    }
    // No whole line to keep: the record as a start reads it, with the new language.
    record[SettingsRecord::Language] = language;
    return writeSettingsFile(path, record, error);
}
