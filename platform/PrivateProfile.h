#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// INI files read and written one value at a time, in the GBK code page.
//
// Reading: a line whose first non-blank character is '[' opens a section (its name runs to the
// first ']'); a line with '=' gives a key and its value, both with surrounding blanks trimmed.
// Names asked for are trimmed of the same blanks (space, tab, CR).
// A line starting with ';' is a comment. Anything else is junk: ignored on reading, kept on
// writing. Sections and keys match without regard to ASCII case; the first match wins. A UTF-8
// byte-order mark at the start is skipped.
//
// File names: a name holding a folder is used as it stands ('\' counts as a folder separator
// and is turned into '/'); a bare name lies in the Windows-folder stand-in. As on the file
// systems these files come from, when the exact name is missing a file whose name differs only
// in case is used.
namespace PrivateProfile {

// The value, or defaultValue when the file, the section or the key is missing. The text is
// cut to capacity - 1 bytes of its GBK form, never splitting a double-byte character, as the
// ANSI service filled a byte buffer. *count receives the number of characters returned, so
// callers that keep "count characters from the front" keep the whole text.
QString read(const QString &section, const QString &key, const QString &defaultValue, int capacity,
             const QString &fileName, int *count = nullptr);

// Sets the key's value, creating the file, the section and the key as needed. Every other line
// keeps its bytes; the replaced line keeps its key spelling and the file's line end. The file is
// replaced atomically. Blanks around a value are stored but, as with any value, trimmed on reading.
// False (and the file untouched) when the file exists but is not a readable regular file, when the
// section or key is empty, or when a name or value holds a line break or would not read back (a '='
// in the key, a ']' in the section).
bool write(const QString &section, const QString &key, const QString &value,
           const QString &fileName);

// One reading of a file, for a caller that reads many of its values: each read gives what read()
// with the same file name would have given at the moment the file was read.
class Snapshot
{
public:
    explicit Snapshot(const QString &fileName);
    // What a file holding `content` gives, for a caller that has read the file itself.
    struct Content
    {
        QByteArray bytes;
    };
    explicit Snapshot(Content content);
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    QString read(const QString &section, const QString &key, const QString &defaultValue,
                 int capacity, int *count = nullptr) const;
    // What keys() with the same file name would have given.
    QStringList keys(const QString &section) const;

private:
    struct Parsed;
    std::unique_ptr<const Parsed> m_parsed; // none when the file is missing or unusable
};

// The keys of a section in file order (duplicates once), empty when there is none.
QStringList keys(const QString &section, const QString &fileName);

// The folder that stands for the Windows folder; bare file names resolve into it.
// Until set, the current folder.
void setWindowsFolder(const QString &folder);
QString windowsFolder();

// Where a file name refers to, after the rules above.
QString resolvedPath(const QString &fileName);

} // namespace PrivateProfile
