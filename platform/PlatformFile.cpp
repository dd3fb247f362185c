#include "platform/PlatformFile.h"

#include "platform/PlatformLog.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFileName = QStringLiteral("platform.ini");
// Paths can be long; commands too.
constexpr int kValueCapacity = 4096;

QString existingFileIn(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QString file = QDir(folder).filePath(kFileName);
    return QFileInfo::exists(file) ? file : QString();
}

} // namespace

PlatformSection::PlatformSection(std::shared_ptr<const PrivateProfile::Snapshot> snapshot,
                                 QString name, QString file, QString programFolder)
    : m_snapshot(std::move(snapshot)), m_name(std::move(name)), m_file(std::move(file)),
      m_programFolder(std::move(programFolder))
{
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
    if (!own.isEmpty() && !fallback.isEmpty() &&
        QFileInfo(own).canonicalFilePath() != QFileInfo(fallback).canonicalFilePath())
        file.m_unreadPath = fallback;
    if (!file.m_path.isEmpty())
        file.m_snapshot = std::make_shared<const PrivateProfile::Snapshot>(file.m_path);
    qCDebug(lcPlatform) << "platform.ini:"
                        << (file.m_path.isEmpty() ? QStringLiteral("none") : file.m_path)
                        << "not read:" << file.m_unreadPath;
    return file;
}

PlatformSection PlatformFile::section(const QString &name) const
{
    return PlatformSection(m_snapshot, name, m_path, m_programFolder);
}
