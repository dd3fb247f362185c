/*
 * Turns two window lists into an INI record: a section for each window, and numbered keys in
 * [Main] that point to the sections. write draws the names for both lists in one go and finds a
 * window's section by its place in the joined list. ShowMsg brackets the work, going to 0 first
 * and to 1 last.
 */
#include "closer/SaverAppRecord.h"

#include "platform/AnsiCodec.h"
#include "platform/PrivateProfile.h"

#include <QSet>

namespace SaverAppRecord {

namespace {

const QString kMain = QStringLiteral("Main");
// Well below the 100-character buffer the list reads a name into.
constexpr qsizetype kMaxNameLength = 40;

// Characters that could break a section header, such as brackets, become underscores: "a[b]" gives
// "a_b_". Trimming follows the cut to 40 characters, so the cut cannot leave a blank at the end.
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
    // Taking "main" from the start makes a window of class "main" become "main-2" instead of
    // writing into the index section.
    QSet<QString> taken{kMain.toLower()};
    for (const TopLevelWindow &window : windows) {
        const QString base = safeName(window.className);
        QString name = base;
        // Classes xterm, XTerm, xterm give xterm, XTerm-2, xterm-3: the comparison ignores case,
        // the stored name keeps it.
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

bool write(const QList<TopLevelWindow> &closed, const QList<TopLevelWindow> &stillOpen,
           const QString &fileName)
{
    // One section per window of either list: a name never stands for two windows.
    const QStringList names = sectionNames(closed + stillOpen);
    // The list shows nothing while ShowMsg is not "1", so a reader never sees a half-written
    // record as new.
    bool ok =
        PrivateProfile::write(kMain, QStringLiteral("ShowMsg"), QStringLiteral("0"), fileName);
    // first is where the list begins in names: after two closed windows the first open one uses
    // names[2] but is stored as Open0.
    const auto writeList = [&](const QList<TopLevelWindow> &windows, qsizetype first,
                               const QString &stem, const QString &count) {
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const QString &name = names[first + i];
            // The write stands left of "&& ok" so that an earlier failure does not skip it, while
            // ok stays false once it is false.
            ok = PrivateProfile::write(name, QStringLiteral("Title"),
                                       storableTitle(windows[i].title), fileName) &&
                 ok;
            ok = PrivateProfile::write(name, QStringLiteral("FileNumber"), QStringLiteral("0"),
                                       fileName) &&
                 ok;
            ok = PrivateProfile::write(kMain, stem + QString::number(i), name, fileName) && ok;
        }
        ok = PrivateProfile::write(kMain, count, QString::number(windows.size()), fileName) && ok;
    };
    writeList(closed, 0, QStringLiteral("App"), QStringLiteral("AppNumber"));
    writeList(stillOpen, closed.size(), QStringLiteral("Open"), QStringLiteral("OpenNumber"));
    // After a failed write, or with both lists empty, ShowMsg is not raised to 1.
    if (ok && !(closed.isEmpty() && stillOpen.isEmpty()))
        ok = PrivateProfile::write(kMain, QStringLiteral("ShowMsg"), QStringLiteral("1"), fileName);
    return ok;
}

} // namespace SaverAppRecord
