#include "platform/PrivateProfile.h"

#include "platform/AnsiCodec.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace PrivateProfile {

namespace {

// Profile files are a few kilobytes; anything this large is not one and is left alone.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

QString g_windowsFolder;

using RegularFile::Status;

// Bounded, so that a huge file is left alone rather than rewritten from a part of it.
Status loadFile(const QString &path, QByteArray *content)
{
    const Status status = RegularFile::read(path, content, kMaxFileSize + 1);
    if (status != Status::Ok || content->size() <= kMaxFileSize)
        return status;
    content->clear();
    return Status::Unusable;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Blanks are ASCII and never appear as the second byte of a GBK character, so bytes can be
// trimmed before decoding.
QByteArrayView trimmedBytes(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// A section or key name trimmed of the blanks above, the same in the file, on reading and on
// writing: else a value written under " Main" could never be read under that name, nor one
// under a name with another space (a vertical tab) at its end under any.
QString trimmedName(const QString &name)
{
    auto blank = [](QChar c) { return c.unicode() < 0x80 && isBlank(char(c.unicode())); };
    qsizetype first = 0;
    qsizetype end = name.size();
    while (first < end && blank(name[first]))
        ++first;
    while (end > first && blank(name[end - 1]))
        --end;
    return name.mid(first, end - first);
}

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

enum class Kind
{
    Blank,
    Section,
    Key,
    Other
};

struct Line
{
    qsizetype start = 0;
    qsizetype length = 0; // without the line end
    qsizetype end = 0;    // after the line end
    Kind kind = Kind::Other;
    QString name;           // section or key name
    qsizetype valuePos = 0; // key lines: first byte after '=' and the blanks that follow
};

std::vector<Line> parseLines(const QByteArray &content)
{
    std::vector<Line> lines;
    qsizetype pos = content.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    while (pos < content.size()) {
        Line line;
        line.start = pos;
        const qsizetype nl = content.indexOf('\n', pos);
        const qsizetype contentEnd = nl < 0 ? content.size() : nl;
        line.end = nl < 0 ? content.size() : nl + 1;
        line.length = contentEnd - pos;
        if (line.length > 0 && content[contentEnd - 1] == '\r')
            --line.length;
        const QByteArrayView raw(content.constData() + pos, line.length);
        const QByteArrayView text = trimmedBytes(raw);
        if (text.isEmpty()) {
            line.kind = Kind::Blank;
        } else if (text.front() == '[') {
            // ']' can be the second byte of a GBK character: look for it in the decoded text.
            QString name = fromAnsi(text.sliced(1).toByteArray());
            const qsizetype close = name.indexOf(u']');
            if (close >= 0)
                name.truncate(close);
            line.kind = Kind::Section;
            line.name = trimmedName(name);
        } else if (text.front() != ';') {
            // '=' is below the GBK trail-byte range, so a byte search is safe.
            const qsizetype eq = raw.indexOf('=');
            if (eq >= 0) {
                line.kind = Kind::Key;
                // Trimmed again once decoded: a broken character at its end decodes to
                // nothing and bares the blank before it.
                line.name = trimmedName(fromAnsi(trimmedBytes(raw.first(eq)).toByteArray()));
                qsizetype v = eq + 1;
                while (v < raw.size() && isBlank(raw[v]))
                    ++v;
                line.valuePos = pos + v;
            }
        }
        pos = line.end;
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Located
{
    int section = -1;
    int key = -1;
    int lastContent = -1; // last non-blank line of the section, the header included
};

Located locate(const std::vector<Line> &lines, const QString &sectionName, const QString &keyName)
{
    const QString section = trimmedName(sectionName);
    const QString key = trimmedName(keyName);
    Located found;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const Line &line = lines[static_cast<size_t>(i)];
        if (found.section < 0) {
            if (line.kind == Kind::Section && sameName(line.name, section))
                found.section = found.lastContent = i;
            continue;
        }
        if (line.kind == Kind::Section)
            break;
        if (line.kind != Kind::Blank)
            found.lastContent = i;
        if (found.key < 0 && line.kind == Kind::Key && sameName(line.name, key))
            found.key = i;
    }
    return found;
}

QByteArray valueBytes(const QByteArray &content, const Line &line)
{
    return trimmedBytes(QByteArrayView(content.constData() + line.valuePos,
                                       line.start + line.length - line.valuePos))
        .toByteArray();
}

// Whole characters only: a GBK lead byte (0x81..0xFE) takes its trail byte with it.
QByteArray cutToBytes(const QByteArray &bytes, qsizetype limit)
{
    qsizetype n = 0;
    while (n < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[n]);
        const qsizetype width = (b >= 0x81 && b <= 0xFE && n + 1 < bytes.size()) ? 2 : 1;
        if (n + width > limit)
            break;
        n += width;
    }
    return bytes.left(n);
}

QByteArray lineEndOf(const QByteArray &content)
{
    const qsizetype nl = content.indexOf('\n');
    if (nl > 0 && content[nl - 1] == '\r')
        return "\r\n";
    if (nl >= 0)
        return "\n";
    return "\r\n";
}

// Text that cannot be stored and read back unchanged: a line break splits the line, and
// characters outside GBK would turn into '?'.
bool storable(const QString &text)
{
    return !text.contains(u'\n') && !text.contains(u'\r') && fromAnsi(toAnsi(text)) == text;
}

} // namespace

void setWindowsFolder(const QString &folder)
{
    g_windowsFolder = folder;
}

QString windowsFolder()
{
    return g_windowsFolder.isEmpty() ? QDir::currentPath() : g_windowsFolder;
}

QString resolvedPath(const QString &fileName)
{
    QString path = fileName;
    path.replace(u'\\', u'/');
    if (!path.contains(u'/'))
        path = windowsFolder() + u'/' + path;
    if (QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString wanted = info.fileName();
    const QStringList entries =
        info.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (sameName(entry, wanted))
            return info.dir().filePath(entry);
    }
    return path;
}

struct Snapshot::Parsed
{
    QByteArray content;
    std::vector<Line> lines;
};

Snapshot::Snapshot(const QString &fileName)
{
    auto parsed = std::make_unique<Parsed>();
    if (loadFile(resolvedPath(fileName), &parsed->content) != Status::Ok)
        return;
    parsed->lines = parseLines(parsed->content);
    m_parsed = std::move(parsed);
}

Snapshot::Snapshot(Content content)
{
    auto parsed = std::make_unique<Parsed>();
    parsed->content = std::move(content.bytes);
    parsed->lines = parseLines(parsed->content);
    m_parsed = std::move(parsed);
}

Snapshot::~Snapshot() = default;

QString Snapshot::read(const QString &section, const QString &key, const QString &defaultValue,
                       int capacity, int *count) const
{
    QByteArray value = toAnsi(defaultValue);
    if (m_parsed) {
        const Located found = locate(m_parsed->lines, section, key);
        if (found.key >= 0)
            value = valueBytes(m_parsed->content, m_parsed->lines[static_cast<size_t>(found.key)]);
    }
    const QString text = capacity > 0 ? fromAnsi(cutToBytes(value, capacity - 1)) : QString();
    if (count)
        *count = static_cast<int>(text.size());
    return text;
}

QStringList Snapshot::keys(const QString &section) const
{
    QStringList names;
    if (!m_parsed)
        return names;
    const std::vector<Line> &lines = m_parsed->lines;
    const Located found = locate(lines, section, QString());
    if (found.section < 0)
        return names;
    for (size_t i = static_cast<size_t>(found.section) + 1; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Kind::Section)
            break;
        if (line.kind != Kind::Key || line.name.isEmpty())
            continue;
        bool seen = false;
        for (const QString &name : std::as_const(names))
            seen = seen || sameName(name, line.name);
        if (!seen)
            names.append(line.name);
    }
    return names;
}

QString read(const QString &section, const QString &key, const QString &defaultValue, int capacity,
             const QString &fileName, int *count)
{
    return Snapshot(fileName).read(section, key, defaultValue, capacity, count);
}

bool write(const QString &section, const QString &key, const QString &value,
           const QString &fileName)
{
    const QString sectionName = trimmedName(section);
    const QString keyName = trimmedName(key);
    if (sectionName.isEmpty() || keyName.isEmpty() || sectionName.contains(u']') ||
        keyName.contains(u'=') || keyName.startsWith(u'[') || keyName.startsWith(u';') ||
        !storable(sectionName) || !storable(keyName) || !storable(value))
        return false;

    const QString path = resolvedPath(fileName);
    QByteArray content;
    if (loadFile(path, &content) == Status::Unusable)
        return false;

    const QByteArray eol = lineEndOf(content);
    const QByteArray keyLine = toAnsi(keyName) + '=' + toAnsi(value);
    const std::vector<Line> lines = parseLines(content);
    const Located found = locate(lines, sectionName, keyName);

    if (found.key >= 0) {
        const Line &line = lines[static_cast<size_t>(found.key)];
        content.replace(line.valuePos, line.start + line.length - line.valuePos, toAnsi(value));
    } else if (found.section >= 0) {
        // Only a line feed ends a line on reading: a last line ending in a lone CR needs one,
        // or the new key would become part of its value.
        const Line &after = lines[static_cast<size_t>(found.lastContent)];
        const bool terminated = after.end > after.start && content[after.end - 1] == '\n';
        content.insert(after.end, terminated ? keyLine + eol : eol + keyLine + eol);
    } else {
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += eol;
        content += '[' + toAnsi(sectionName) + ']' + eol + keyLine + eol;
    }
    return replaceFileAtomically(path, content);
}

QStringList keys(const QString &section, const QString &fileName)
{
    return Snapshot(fileName).keys(section);
}

} // namespace PrivateProfile
