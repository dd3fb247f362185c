/*
 * Picks one platform.ini, loads it and hands out its sections. PlatformFile::find chooses the
 * path, then readSnapshot vets the bytes and leaves either a parsed snapshot or a problem text.
 * Sections share that snapshot through a shared_ptr, so they stay usable after the PlatformFile is
 * gone and see no later edit of the file. Without a snapshot, lookups answer empty instead of
 * failing.
 */
#include "platform/PlatformFile.h"

#include "platform/PlatformLog.h"
#include "platform/PrivateProfile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>

namespace {

const QString kFileName = QStringLiteral("platform.ini");
// Paths can be long; commands too.
constexpr int kValueCapacity = 4096;

// A port map and a few settings; anything this large is not one.
constexpr qint64 kMaxBytes = 1024 * 1024;

// What keeps an INI file that was read from giving anything: bytes no text file holds, or text
// without a section, whose keys belong to none.
QString contentProblem(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned, or the bytes from 0x80 up in GBK or UTF-8 text could turn negative and count
        // as control characters.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return QStringLiteral("not text: byte 0x%1 at offset %2")
                .arg(b, 2, 16, QLatin1Char('0'))
                .arg(i);
    }
    bool content = false;
    const QByteArray bom("\xEF\xBB\xBF");
    // trimmed() leaves a byte-order mark in place, so a first line "[Ports]" behind one would not
    // be seen as a section.
    for (const QByteArray &line :
         (bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes).split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith('['))
            return QString();
        content = content || (!text.isEmpty() && !text.startsWith(';'));
    }
    // An empty or comment-only file passes and simply has no keys; a lone "COM1=/dev/ttyS0" is
    // refused.
    return content ? QStringLiteral("no [section] in it") : QString();
}

// The file's sections in *snapshot; none, and why, when it gives nothing.
QString readSnapshot(const QString &path, std::shared_ptr<const PrivateProfile::Snapshot> *snapshot)
{
    QByteArray bytes;
    QString problem;
    // One byte past the limit is asked for, so 1048576 bytes pass while 1048577 show the file is
    // too large.
    switch (RegularFile::read(path, &bytes, kMaxBytes + 1)) {
    case RegularFile::Status::Ok:
        problem =
            bytes.size() > kMaxBytes ? QStringLiteral("larger than 1 MiB") : contentProblem(bytes);
        break;
    case RegularFile::Status::Missing:
        problem = QStringLiteral("no such file"); // gone since it was found
        break;
    case RegularFile::Status::Unusable:
        problem = RegularFile::refusal(path, O_RDONLY);
        break;
    }
    if (problem.isEmpty())
        *snapshot = std::make_shared<const PrivateProfile::Snapshot>(
            PrivateProfile::Snapshot::Content{std::move(bytes)});
    return problem;
}

QString existingFileIn(const QString &folder)
{
    // QDir would take an empty name as the current folder.
    if (folder.isEmpty())
        return QString();
    const QString file = QDir(folder).filePath(kFileName);
    // True for a folder or FIFO too: such an entry is still chosen and then reported by
    // readSnapshot, not passed over for the fallback.
    return QFileInfo::exists(file) ? file : QString();
}

} // namespace

PlatformSection::PlatformSection(std::shared_ptr<const PrivateProfile::Snapshot> snapshot,
                                 QString name, QString file, QString programFolder)
    : m_snapshot(std::move(snapshot)), m_name(std::move(name)), m_file(std::move(file)),
      m_programFolder(std::move(programFolder))
{
}

bool PlatformSection::othersCanRead() const
{
    return QFileInfo(m_file).permissions() & (QFile::ReadGroup | QFile::ReadOther);
}

QStringList PlatformSection::keys() const
{
    return m_snapshot ? m_snapshot->keys(m_name) : QStringList();
}

QString PlatformSection::value(const QString &key) const
{
    return m_snapshot ? m_snapshot->read(m_name, key, QString(), kValueCapacity) : QString();
}

QString PlatformSection::path(const QString &key) const
{
    const QString text = value(key);
    // Without the empty check a missing key would give the program folder itself; an absolute path
    // ignores that folder.
    return text.isEmpty() ? QString()
                          : QDir::cleanPath(QDir(m_programFolder).absoluteFilePath(text));
}

PlatformFile::PlatformFile(const QString &programFolder) : m_programFolder(programFolder) {}

PlatformFile PlatformFile::find(const QString &programFolder, const QString &fallbackFolder)
{
    PlatformFile file(programFolder);
    const QString own = existingFileIn(programFolder);
    const QString fallback = existingFileIn(fallbackFolder);
    file.m_path = own.isEmpty() ? fallback : own;
    // Canonical paths, so that one file reached by two names, as through a symbolic link, is not
    // reported as unread.
    if (!own.isEmpty() && !fallback.isEmpty() &&
        QFileInfo(own).canonicalFilePath() != QFileInfo(fallback).canonicalFilePath())
        file.m_unreadPath = fallback;
    if (!file.m_path.isEmpty())
        file.m_problem = readSnapshot(file.m_path, &file.m_snapshot);
    qCDebug(lcPlatform) << "platform.ini:"
                        << (file.m_path.isEmpty() ? QStringLiteral("none") : file.m_path)
                        << "not read:" << file.m_unreadPath << "unreadable:" << file.m_problem;
    return file;
}

PlatformSection PlatformFile::section(const QString &name) const
{
    return PlatformSection(m_snapshot, name, m_path, m_programFolder);
}
