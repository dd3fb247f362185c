/*
 * Checks the splash window frmSplash: its fixed size and place, its English texts, what closes it,
 * and the banner picture it shows. Tests build a window, reach its controls by object name through
 * control() and read the state back. Closing has two stages, hidden first and destroyed later by a
 * posted deferred delete, so tests that watch the lifetime hold a QPointer and call
 * runDeferredDeletes() between the two. The language offset and the application version are
 * process-wide, so a test that changes one must see it put back.
 */
#include "support/FindControl.h"
#include "support/LabelLayoutCheck.h"

#include "common/Module1.h"
#include "ui/BannerPicture.h"
#include "ui/frmSplash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

// Inside Frame1 (its own coordinates), right of the banner and above the name.
const QPoint kFrameBackground(300, 20);

const QString kEnglishWarning = QStringLiteral(
    "Warning: this program is provided as is, without any warranty. It cannot promise to save "
    "your work at every power failure.");

// Ordinary event processing leaves deferred deletes waiting while control stays at the loop level
// that queued them, so they are asked for by type. The null receiver means any object.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes a light, nearly grey pixel: red above 140 and the other two channels less than 40 away
// from it. (192, 192, 192) passes; (150, 150, 200) fails because blue is 50 away.
bool isSilver(const QColor &c)
{
    return c.red() > 140 && qAbs(c.red() - c.blue()) < 40 && qAbs(c.red() - c.green()) < 40;
}

} // namespace

class TestFrmSplash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0")); }
    // Runs after each data row, also after a failed one, so neither the language nor a window
    // waiting for its deletion reaches the next row.
    void cleanup()
    {
        module1().LanguageOffset = 0;
        runDeferredDeletes();
    }

    void noTitleNoTaskbarCentredOnTheScreen();
    void textsAreEnglishInEveryLanguage_data();
    void textsAreEnglishInEveryLanguage();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void textsShowWhole();
    void anyKeyCloses_data();
    void anyKeyCloses();
    void onlyFrameBackgroundClickCloses_data();
    void onlyFrameBackgroundClickCloses();
    void showSplashDrawsWithoutWaiting();
    void closeSplashIsHarmlessWhenAlreadyClosed_data();
    void closeSplashIsHarmlessWhenAlreadyClosed();
    void bannerIsSilverNameAndGreetingOnBlue();
};

void TestFrmSplash::noTitleNoTaskbarCentredOnTheScreen()
{
    frmSplash splash;
    // A splash window has neither a title bar nor a taskbar entry.
    QCOMPARE(splash.windowType(), Qt::SplashScreen);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!splash.windowFlags().testFlag(Qt::WindowTitleHint));
    QCOMPARE(splash.size(), QSize(492, 283));
    // Equal limits mean the user cannot resize the window.
    QCOMPARE(splash.minimumSize(), splash.maximumSize());

    // QRect::center() rounds to whole pixels, so one pixel of difference on either axis is
    // allowed. On an 800 pixel wide screen the window starts at (800 - 492) / 2 = 154 and its
    // centre is 154 + 245 = 399, the same as the screen's.
    const QPoint offCentre =
        splash.frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestFrmSplash::textsAreEnglishInEveryLanguage_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("english") << 0;
    QTest::newRow("chinese") << 1000;
}

void TestFrmSplash::textsAreEnglishInEveryLanguage()
{
    QFETCH(int, offset);
    module1().LanguageOffset = int16_t(offset);
    // The version is changed only while the window is built. The label must still read 3.4.5
    // afterwards, so the text is taken in the constructor, and putting 3.0.0 back before the first
    // check keeps a failing check from leaving the change behind.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.5"));
    frmSplash splash;
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));

    QCOMPARE(control<QLabel>(&splash, QStringLiteral("lblDisclaimer"))->text(), kEnglishWarning);
    QCOMPARE(control<QLabel>(&splash, QStringLiteral("lblCompanyProduct"))->text(),
             QStringLiteral("KESTREL MONITOR"));
    QCOMPARE(control<QLabel>(&splash, QStringLiteral("lblPlatform"))->text(),
             QStringLiteral("FOR LINUX"));
    QCOMPARE(control<QLabel>(&splash, QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Ver 3.4.5"));
    QCOMPARE(control<QLabel>(&splash, QStringLiteral("Label1"))->text(),
             QStringLiteral("Copyright (C) 2026"));
    QCOMPARE(control<QLabel>(&splash, QStringLiteral("Label2"))->text(),
             QStringLiteral("The Kestrel Monitor developers"));
    for (QLabel *label : splash.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestFrmSplash::controlsSitWhereTheTwipsSay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels"); // Frame1's own coordinates for what it holds
    QTest::addColumn<bool>("mayGrow"); // labels may grow to their text from left and middle
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 3, 472, 270) << false;
    QTest::newRow("imgLogo") << "imgLogo" << QRect(24, 19, 166, 94) << false;
    QTest::newRow("lblCompanyProduct") << "lblCompanyProduct" << QRect(232, 54, 143, 24) << true;
    QTest::newRow("lblPlatform") << "lblPlatform" << QRect(234, 139, 205, 21) << true;
    QTest::newRow("lblVersion") << "lblVersion" << QRect(291, 171, 85, 21) << true;
    QTest::newRow("Label1") << "Label1" << QRect(18, 142, 184, 16) << true;
    QTest::newRow("Label2") << "Label2" << QRect(32, 176, 160, 16) << true;
    QTest::newRow("lblDisclaimer") << "lblDisclaimer" << QRect(16, 218, 442, 46) << true;
}

void TestFrmSplash::controlsSitWhereTheTwipsSay()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    QFETCH(bool, mayGrow);
    frmSplash splash;
    QWidget *w = control(&splash, name);
    // Frame1 is the one row that cannot have itself as parent; the other controls must be its
    // direct children, or their rectangles would be in other coordinates.
    if (name != QStringLiteral("Frame1"))
        QCOMPARE(w->parentWidget()->objectName(), QStringLiteral("Frame1"));
    const QRect place = w->geometry();
    if (!mayGrow) {
        QCOMPARE(place, pixels);
        return;
    }
    // A label that grew keeps its left edge and its vertical middle. For lblVersion the middle is
    // (171 + 191) / 2 = 181, and a 25 pixel high label starting at 169 ends at 193 and has the
    // same middle, so it passes.
    QCOMPARE(place.left(), pixels.left());
    QVERIFY2(qAbs(place.center().y() - pixels.center().y()) <= 1,
             qPrintable(QStringLiteral("middle at %1").arg(place.center().y())));
    QVERIFY(place.width() >= pixels.width());
    QVERIFY(place.height() >= pixels.height());
}

void TestFrmSplash::textsShowWhole()
{
    // Two-digit parts make the version label wider than the usual 3.0.0 does, which leaves less
    // room beside it.
    QCoreApplication::setApplicationVersion(QStringLiteral("10.12.14"));
    frmSplash splash;
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
    splash.show();
    const QString problem = firstCutOrOverlappingLabel(&splash);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestFrmSplash::anyKeyCloses_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("letter") << int(Qt::Key_A);
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
}

void TestFrmSplash::anyKeyCloses()
{
    QFETCH(int, key);
    // On the heap, because the window deletes itself after closing; a window on the stack would
    // then be destroyed twice.
    QPointer<frmSplash> splash = new frmSplash;
    splash->show();
    QTest::keyClick(splash, Qt::Key(key));
    // Hidden but still alive: the deletion must not happen while the key event is being handled.
    QVERIFY(splash && !splash->isVisible());
    runDeferredDeletes();
    QVERIFY(splash.isNull());
}

void TestFrmSplash::onlyFrameBackgroundClickCloses_data()
{
    QTest::addColumn<QString>("on"); // a control's name
    QTest::addColumn<QPoint>("at");  // in that control; (-1, -1) for its middle
    QTest::addColumn<bool>("closes");
    const QPoint middle(-1, -1);
    QTest::newRow("Frame1 background") << "Frame1" << kFrameBackground << true;
    // lblDisclaimer ends at x 457 and y 263 at its least size, so this point just misses it and is
    // still inside the 472 by 270 frame.
    QTest::newRow("Frame1 background, bottom right") << "Frame1" << QPoint(466, 264) << true;
    QTest::newRow("imgLogo") << "imgLogo" << middle << false;
    QTest::newRow("lblCompanyProduct") << "lblCompanyProduct" << middle << false;
    QTest::newRow("lblPlatform") << "lblPlatform" << middle << false;
    QTest::newRow("lblVersion") << "lblVersion" << middle << false;
    QTest::newRow("Label1") << "Label1" << middle << false;
    QTest::newRow("Label2") << "Label2" << middle << false;
    QTest::newRow("lblDisclaimer") << "lblDisclaimer" << middle << false;
    // Frame1 starts at x 8, so x 3 lies on the window itself.
    QTest::newRow("margin outside Frame1") << "frmSplash" << QPoint(3, 140) << false;
}

// QTest hands the click straight to the target widget. A click that a label ignores would pass on
// to its parent Frame1 and close the window, which is what the label rows rule out.
void TestFrmSplash::onlyFrameBackgroundClickCloses()
{
    QFETCH(QString, on);
    QFETCH(QPoint, at);
    QFETCH(bool, closes);
    frmSplash *splash = new frmSplash;
    QPointer<frmSplash> guard = splash;
    splash->show();
    // The window is not among its own children, so its name is handled apart.
    QWidget *target = on == QStringLiteral("frmSplash") ? splash : control(splash, on);
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    else
        QCOMPARE(target->childAt(at), nullptr);

    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    // Even a closing click must leave the object alive until the deferred deletes run.
    QVERIFY(guard);
    QCOMPARE(splash->isVisible(), !closes);
    runDeferredDeletes();
    QCOMPARE(guard.isNull(), closes);
    // Frees the window in the rows where it stays open; in the others the pointer is null and
    // delete does nothing.
    delete guard.data();
}

void TestFrmSplash::showSplashDrawsWithoutWaiting()
{
    // Start-up's own work queued before the splash: one pass of the event loop runs it.
    bool queuedRan = false;
    // The lambda refers to a local variable, which is sound because showSplash() has to run it
    // before this function goes on.
    QMetaObject::invokeMethod(
        qApp, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    QPointer<frmSplash> splash = frmSplash::showSplash();
    QVERIFY(queuedRan);
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(!splash->windowModality());

    frmSplash::closeSplash(splash);
    // The caller's pointer must be null as soon as closeSplash() returns, before any deferred
    // delete has run.
    QVERIFY(splash.isNull());
    runDeferredDeletes();
    for (const QWindow *w : QGuiApplication::topLevelWindows())
        QVERIFY(!w->isVisible());
}

void TestFrmSplash::closeSplashIsHarmlessWhenAlreadyClosed_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("closed twice") << "close";
    QTest::newRow("user pressed a key") << "key";
    QTest::newRow("user clicked, deleted already") << "click";
}

void TestFrmSplash::closeSplashIsHarmlessWhenAlreadyClosed()
{
    QFETCH(QString, before);
    QPointer<frmSplash> splash = frmSplash::showSplash();
    // closeSplash() leaves the pointer it is given null, so a second one is needed to see whether
    // the object itself is destroyed.
    QPointer<frmSplash> watch = splash;
    if (before == QStringLiteral("close")) {
        frmSplash::closeSplash(splash);
    } else if (before == QStringLiteral("key")) {
        // The key leaves a hidden window that still exists, so the next closeSplash() meets a
        // closed object and not a null pointer.
        QTest::keyClick(splash, Qt::Key_Escape);
    } else {
        QTest::mouseClick(control(splash, QStringLiteral("Frame1")), Qt::LeftButton, Qt::NoModifier,
                          kFrameBackground);
        runDeferredDeletes();
        QVERIFY(splash.isNull());
    }
    frmSplash::closeSplash(splash);
    frmSplash::closeSplash(splash);
    QVERIFY(splash.isNull());
    runDeferredDeletes();
    QVERIFY(watch.isNull());
}

void TestFrmSplash::bannerIsSilverNameAndGreetingOnBlue()
{
    const QImage banner = bannerPicture().toImage();
    // Compared first, since a wrong size ends the test before pixels beyond the picture are read.
    // The last valid pixel is (720, 321).
    QCOMPARE(banner.size(), QSize(721, 322));
    for (const QPoint corner : {QPoint(0, 0), QPoint(720, 0), QPoint(0, 321), QPoint(720, 321)})
        QCOMPARE(banner.pixelColor(corner), kBannerBlue);

    // Silver letters across the middle, and the greeting at the lower right only.
    const auto silverIn = [&banner](const QRect &area) {
        int count = 0;
        // QRect::bottom() and right() are the last row and column inside the area, hence <=.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += isSilver(banner.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    QVERIFY(silverIn(QRect(40, 100, 640, 70)) > 5000);
    QVERIFY(silverIn(QRect(520, 250, 200, 70)) > 200);
    QCOMPARE(silverIn(QRect(0, 250, 200, 70)), 0);

    frmSplash splash;
    auto *logo = control<QLabel>(&splash, QStringLiteral("imgLogo"));
    // The label keeps the picture at full size and scales it while painting to its own 166 by 94
    // pixels.
    QCOMPARE(logo->pixmap().size(), kBannerSize);
    QVERIFY(logo->hasScaledContents());
}

// The class is declared in a .cpp file, so its moc output must be included after it.
QTEST_MAIN(TestFrmSplash)
#include "test_frmsplash.moc"
