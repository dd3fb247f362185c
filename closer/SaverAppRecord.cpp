#include "closer/SaverAppRecord.h"

#include "platform/AnsiCodec.h"
#include "platform/PrivateProfile.h"

#include <QSet>

namespace SaverAppRecord {

namespace {

const QString kMain = QStringLiteral("Main");
// Well below the 100-character buffer the list reads a name into.
constexpr qsizetype kMaxNameLength = 40;

QString safeName(const QString &className)
{
    QString name;
    for (const QChar c : className) {
        const bool plain = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.' || c == u'-' ||
                                                 c == u'_' || c == u' ');
        name += plain ? c : QChar(u'_');
    }
    name = name.left(kMaxNameLength).trimmed();
    return name.isEmpty() ? QStringLiteral("Application") : name;
}

} // namespace

QStringList sectionNames(const QList<TopLevelWindow> &windows)
{
    QStringList names;
    QSet<QString> taken{kMain.toLower()};
    for (const TopLevelWindow &window : windows) {
        const QString base = safeName(window.className);
        QString name = base;
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = base + u'-' + QString::number(n);
        taken.insert(name.toLower());
        names.append(name);
    }
    return names;
}

QString storableTitle(const QString &title)
{
    QString text = title;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return fromAnsi(toAnsi(text));
}

bool write(const QList<TopLevelWindow> &closed, const QString &fileName)
{
    const QStringList names = sectionNames(closed);
    // The list shows nothing while ShowMsg is not "1", so a reader never sees a half-written
    // record as new.
    bool ok =
        PrivateProfile::write(kMain, QStringLiteral("ShowMsg"), QStringLiteral("0"), fileName);
    for (qsizetype i = 0; i < closed.size(); ++i) {
        ok = PrivateProfile::write(names[i], QStringLiteral("Title"),
                                   storableTitle(closed[i].title), fileName) &&
             ok;
        ok = PrivateProfile::write(names[i], QStringLiteral("FileNumber"), QStringLiteral("0"),
                                   fileName) &&
             ok;
        ok = PrivateProfile::write(kMain, QStringLiteral("App") + QString::number(i), names[i],
                                   fileName) &&
             ok;
    }
    ok = PrivateProfile::write(kMain, QStringLiteral("AppNumber"), QString::number(closed.size()),
                               fileName) &&
         ok;
    if (ok && !closed.isEmpty())
        ok = PrivateProfile::write(kMain, QStringLiteral("ShowMsg"), QStringLiteral("1"), fileName);
    return ok;
}

} // namespace SaverAppRecord
