// The status page as a browser draws it: headless Chromium loads it from the server, under
// the server's own headers (no script, nothing from elsewhere), in both languages. The
// screenshots go into the build folder, or into $KESTREL_SCREENSHOT_DIR (tools/screenshots.sh
// sets docs/screenshots).
#include "ExampleState.h"
#include "HttpClient.h"
#include "integrations/HttpStatusServer.h"
#include "support/NeededTool.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString chromiumProgram()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString screenshotFolder()
{
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots")) : dir;
}

} // namespace

class StatusPageInChromium : public QObject
{
    Q_OBJECT
private slots:
    void screenshots_data();
    void screenshots();
};

void StatusPageInChromium::screenshots_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("acceptLanguage");
    QTest::addColumn<QString>("file");
    // English by the browser's language, Chinese by the page's switch.
    QTest::newRow("English") << QString() << QStringLiteral("en-GB,en")
                             << QStringLiteral("status-page-en.png");
    QTest::newRow("Chinese") << QStringLiteral("?lang=zh") << QStringLiteral("en-GB,en")
                             << QStringLiteral("status-page-zh.png");
}

void StatusPageInChromium::screenshots()
{
    QFETCH(QString, query);
    QFETCH(QString, acceptLanguage);
    QFETCH(QString, file);
    const QString chromium = chromiumProgram();
    if (chromium.isEmpty())
        SKIP_MISSING_TOOL("chromium", "chromium");

    HttpConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    config.user = QStringLiteral("admin");
    config.password = QStringLiteral("pw");
    HttpStatusServer server(config);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    server.setState(onBatteryCounting());

    QTemporaryDir profile;
    QVERIFY(QDir().mkpath(screenshotFolder()));
    const QString png = QDir(screenshotFolder()).filePath(file);
    QFile::remove(png);
    const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(server.ports()[0]).arg(query);
    // As root (the CI) Chromium runs only without its sandbox; a profile of its own, and none of
    // its own network traffic.
    const ToolRun run = runTool(
        chromium,
        {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
         QStringLiteral("--disable-extensions"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--hide-scrollbars"), QStringLiteral("--user-data-dir=") + profile.path(),
         QStringLiteral("--accept-lang=") + acceptLanguage, QStringLiteral("--window-size=720,700"),
         QStringLiteral("--screenshot=") + png, url},
        QByteArray(), 60000);
    QVERIFY2(run.finished && run.exitCode == 0, (run.out + run.err).constData());

    const QImage image(png);
    QVERIFY2(!image.isNull(), qPrintable(png));
    QCOMPARE(image.size(), QSize(720, 700));
    // A page drawn, not an error page or a blank: the red of the alerts and the blue of the
    // values among its colours.
    bool red = false;
    bool blue = false;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            red |= c.red() > 200 && c.green() < 60 && c.blue() < 60;
            blue |= c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    QVERIFY2(red && blue, qPrintable(png));
}

QTEST_GUILESS_MAIN(StatusPageInChromium)
#include "test_StatusPageInChromium.moc"
