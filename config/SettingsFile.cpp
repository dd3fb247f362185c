#include "config/SettingsFile.h"

#include "platform/AnsiCodec.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>

#include <cstdint>
#include <fcntl.h>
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

    // No field is left: the line ended before the one asked for.
    bool usedUp() const { return m_usedUp; }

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

// The fields in the order the line holds them.
constexpr const char *kFieldNames[] = {"UpsPort",        "BattLifeMin",    "BattLifeSec",
                                       "LowBattLifeMin", "LowBattLifeSec", "WarnLeadMin",
                                       "WarnPeriodSec",  "UpsOffDelay",    "ModemPort",
                                       "DialOptions",    "PhoneNumber",    "Language"};
constexpr int kPhoneField = 10; // 0-based

// Why the field at `index` (0-based) could not be read; `missing` when the line ended before it.
QString fieldProblem(int index, bool missing)
{
    const QString field =
        QStringLiteral("field %1 (%2)").arg(index + 1).arg(QLatin1String(kFieldNames[index]));
    if (missing)
        return QStringLiteral("it ends before %1").arg(field);
    if (index == kPhoneField)
        return QStringLiteral("%1 has no closing quote").arg(field);
    return QStringLiteral("%1 is not a 16-bit number").arg(field);
}

// Empty when all twelve fields were read, else why reading stopped there.
// `languageField`, when given, gets where the language stands in the line.
QString readFields(FieldReader &reader, SettingsRecord &record,
                   QStringView *languageField = nullptr)
{
    for (int item = SettingsRecord::UpsPort; item <= SettingsRecord::DialOptions; ++item) {
        const bool missing = reader.usedUp();
        const std::optional<int16_t> value = reader.number();
        if (!value)
            return fieldProblem(item, missing);
        record.items[item] = *value;
    }
    bool missing = reader.usedUp();
    const std::optional<QString> phone = reader.text();
    if (!phone)
        return fieldProblem(kPhoneField, missing);
    record.PhoneNumber = *phone;
    missing = reader.usedUp();
    const std::optional<int16_t> language = reader.number(languageField);
    if (!language)
        return fieldProblem(SettingsRecord::Language + 1, missing);
    record.items[SettingsRecord::Language] = *language;
    return QString();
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

SettingsFileRead readSettingsFile(const QString &path, SettingsRecord &record)
{
    // Only a regular file: opening a FIFO or a device at this name would block
    // the start-up.
    QByteArray bytes;
    switch (RegularFile::read(path, &bytes, MaxFileBytes)) {
    case RegularFile::Status::Ok:
        break;
    case RegularFile::Status::Missing:
        return {false, QStringLiteral("no such file")};
    case RegularFile::Status::Unusable:
        return {false, RegularFile::refusal(path, O_RDONLY)};
    }
    if (bytes.isEmpty())
        return {false, QStringLiteral("empty")};

    // GBK trail bytes never take the values of '"', ',', CR or LF, so the line
    // can be split after decoding.
    const QString content = fromAnsi(bytes);
    FieldReader reader(firstLine(content));
    const QString problem = readFields(reader, record);
    return {problem.isEmpty(), problem};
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
    if (readFields(reader, record).isEmpty() && keepable) {
        // The delimiters are ASCII bytes, which GBK never uses inside a character: read as
        // Latin-1 the line has the same fields, one character a byte, so the language's place
        // in the text is its place in the bytes.
        const QString latin1 = QString::fromLatin1(bytes);
        FieldReader byByte(firstLine(latin1));
        SettingsRecord same;
        QStringView field;
        if (readFields(byByte, same, &field).isEmpty()) {
            bytes.replace(field.data() - latin1.constData(), field.size(),
                          QByteArray::number(language));
            return replaceFile(path, bytes, error);
        }
    }
    // No whole line to keep: the record as a start reads it, with the new language.
    record[SettingsRecord::Language] = language;
    return writeSettingsFile(path, record, error);
}

namespace {

// The words of the settings in force, in one language.
struct InForceWords
{
    const char16_t *line; // %1 the port, %2..%5 the numbers, %6 the delay, %7 language, %8 dial
    const char16_t *searched;
    const char16_t *halfMinute;
    const char16_t *minutes; // %1
    const char16_t *language[2];
    const char16_t *noDialling;
};

constexpr InForceWords kInForceWords[2] = {
    {u"UPS port %1, battery time %2 s, %3 s once the battery is low, warning %4 min before the "
     u"end every %5 s, UPS output off %6 after its switch-off command, %7, %8",
     u"searched among COM1 to COM4",
     u"30 s",
     u"%1 min",
     {u"English", u"Chinese"},
     u"no dialling"},
    {u"UPS端口%1，电池时间%2秒，电池低后%3秒，结束前%4分钟开始警告、每%5秒一次，"
     u"UPS收到关闭命令%6后关闭输出，%7，%8",
     u"在COM1至COM4中搜索",
     u"30秒",
     u"%1分钟",
     {u"英文", u"中文"},
     u"不拨号"},
};

QString inForceText(const SettingsRecord &r, bool english)
{
    using R = SettingsRecord;
    const InForceWords &w = kInForceWords[english ? 0 : 1];
    const auto text = [](const char16_t *words) { return QString::fromUtf16(words); };
    const int delay = r[R::UpsOffDelay];
    const int dial = r[R::DialOptions];
    return text(w.line)
        .arg(r[R::UpsPort] == 0 ? text(w.searched) : QStringLiteral("COM%1").arg(r[R::UpsPort]))
        .arg(r[R::BattLifeMin] * 60 + r[R::BattLifeSec])
        .arg(r[R::LowBattLifeMin] * 60 + r[R::LowBattLifeSec])
        .arg(r[R::WarnLeadMin])
        .arg(r[R::WarnPeriodSec])
        .arg(delay == 0 ? text(w.halfMinute) : text(w.minutes).arg(delay))
        .arg(text(w.language[r[R::Language] == 0 ? 0 : 1]))
        .arg(dial == 0 ? text(w.noDialling) : QStringLiteral("DialOptions %1").arg(dial));
}

} // namespace

QString settingsFileUnreadableText(const QString &path, const QString &problem,
                                   const SettingsRecord &inForce, int16_t languageOffset)
{
    const bool english = languageOffset == 0;
    const QString where = QDir::toNativeSeparators(path);
    QString text =
        english ? QStringLiteral("Settings file Kestrel.ini unreadable (%1: %2): in force now: %3. "
                                 "Save the settings to write the file again.")
                : QStringLiteral("设置文件Kestrel.ini无法读取（%1：%2）。现在生效的设置：%3。"
                                 "请在设置中保存，重新写入该文件。");
    text = text.arg(where, problem, inForceText(inForce, english));
    // The countdown then ends at once: the first flicker of the mains shuts the computer down.
    if (inForce[SettingsRecord::BattLifeMin] * 60 + inForce[SettingsRecord::BattLifeSec] <= 0)
        text += english ? QStringLiteral(" With no battery time, the first mains failure shuts "
                                         "the computer down at once.")
                        : QStringLiteral("电池时间为0，市电一旦中断，计算机会立即关机。");
    return text;
}
