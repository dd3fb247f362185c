// The splash on a real X server (a private Xvfb) with a window manager: the offscreen platform
// exposes a window at once, an X server under a reparenting window manager only after the
// manager has framed and mapped it, so only here does a splash that is never drawn show.
#include "support/NeededTool.h"
#include "support/XvfbServer.h"

#include "ui/frmSplash.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <cstdio>

class TestSplashOnX : public QObject
{
    Q_OBJECT

private slots:
    void isOnScreenWhenShowSplashReturns();
};

void TestSplashOnX::isOnScreenWhenShowSplashReturns()
{
    QPointer<frmSplash> splash = frmSplash::showSplash();
    QVERIFY(splash);
    QVERIFY(splash->windowHandle()->isExposed());

    // What the server shows where the splash stands is the splash itself, not the root
    // window's background: a few points of its frame, its picture and its texts.
    const QImage drawn = splash->grab().toImage();
    const QRect place = splash->geometry();
    const QImage onScreen = QGuiApplication::primaryScreen()
                                ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                                .toImage();
    QCOMPARE(onScreen.size(), drawn.size());
    int same = 0;
    int looked = 0;
    for (int y = 4; y < drawn.height(); y += 23) {
        for (int x = 4; x < drawn.width(); x += 31) {
            ++looked;
            same += onScreen.pixelColor(x, y).rgb() == drawn.pixelColor(x, y).rgb();
        }
    }
    QVERIFY2(same == looked,
             qPrintable(QStringLiteral("%1 of %2 points show the splash").arg(same).arg(looked)));
    frmSplash::closeSplash(splash);
}

int main(int argc, char **argv)
{
    if (!XvfbServer::installed(QStringLiteral(KESTREL_XVFB)))
        return NeededTool::exitCode("Xvfb", "xvfb");
    XvfbServer server;
    QString error;
    if (!server.start(QStringLiteral(KESTREL_XVFB), &error, QStringLiteral("800x600x24"))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The manager says it is ready by running its start-up command.
    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready"));
    QProcess manager;
    manager.setProgram(QStringLiteral(KESTREL_OPENBOX));
    manager.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                          QStringLiteral("touch ") + ready});
    manager.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    manager.setStandardErrorFile(QProcess::nullDevice());
    manager.start();
    QDeadlineTimer startLimit(20000);
    while (!QFileInfo::exists(ready) && !startLimit.hasExpired() &&
           manager.state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (!QFileInfo::exists(ready)) {
        std::fprintf(stderr, "the window manager %s did not start (run tools/setup.sh)\n",
                     KESTREL_OPENBOX);
        return 1;
    }
    QApplication app(argc, argv);
    TestSplashOnX test;
    const int failed = QTest::qExec(&test, argc, argv);
    manager.terminate();
    manager.waitForFinished(5000);
    return failed;
}

#include "test_splash_on_x.moc"
