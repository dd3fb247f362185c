// aboutshot OUTDIR: writes about-{en,zh}.png and splash.png. Run with
// QT_QPA_PLATFORM=offscreen.
#include "common/Module1.h"
#include "ui/frmAbout.h"
#include "ui/frmSplash.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

namespace {

// The language is set before the window exists, so text it loads while being built or shown is in
// that language. The offset stays set afterwards, so each shot sets its own.
bool shootAbout(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    frmAbout window;
    window.show();
    // One pass of the event loop delivers the events that showing the window has posted, before
    // the picture is taken.
    QApplication::processEvents();
    return window.grab().save(dir + QStringLiteral("/about-%1.png").arg(QLatin1String(language)));
}

bool shootSplash(const QString &dir)
{
    // The splash is the same in both languages.
    module1().LanguageOffset = 1000;
    frmSplash window;
    window.show();
    QApplication::processEvents();
    return window.grab().save(dir + QStringLiteral("/splash.png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    // Counted after QApplication has removed the options it knows, such as -platform, from argc
    // and argv.
    if (argc != 2) {
        std::fputs("usage: aboutshot OUTDIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The chain stops at the first failure, leaving later pictures unwritten. mkpath also succeeds
    // when the folder already exists.
    if (!QDir().mkpath(dir) || !shootAbout(dir, "en", 0) || !shootAbout(dir, "zh", 1000) ||
        !shootSplash(dir)) {
        std::fputs("aboutshot: could not write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
