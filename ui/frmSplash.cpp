#include "ui/frmSplash.h"

#include "ui/AboutTexts.h"
#include "ui/BannerPicture.h"
#include "ui/CenterForm.h"
#include "ui/FitLabel.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace {

QLabel *label(QWidget *parent, const char *name, const QRect &place, const QString &text,
              qreal points = 0, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    if (points > 0) {
        QFont font = fontOfSize(points);
        font.setBold(bold);
        l->setFont(font);
    }
    l->setGeometry(place);
    return l;
}

// Ends the wait once the window is on screen; the expose event is handled (and the window
// painted) before the loop returns.
class ExposureWatch : public QObject
{
public:
    explicit ExposureWatch(QEventLoop &loop) : m_loop(loop) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            m_loop.quit();
        return false;
    }

private:
    QEventLoop &m_loop;
};

constexpr std::chrono::milliseconds kExposureWait{1000};

} // namespace

frmSplash::frmSplash(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No title, no control box, no taskbar entry.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(tw(7380), tw(4245));
    setFont(smallFont());
    buildDesign();

    // Load.
    CenterForm(this);
}

void frmSplash::buildDesign()
{
    m_frame1 = new QFrame(this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_frame1->setGeometry(twRect(120, 45, 7080, 4050));
    m_frame1->installEventFilter(this);

    auto *imgLogo = new QLabel(m_frame1);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setTextFormat(Qt::PlainText);
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(bannerPicture());
    imgLogo->setGeometry(twRect(360, 285, 2490, 1410));

    QLabel *product = label(m_frame1, "lblCompanyProduct", twRect(3480, 810, 2145, 360),
                            AboutTexts::productCapitals(), 18, true);
    QLabel *platform = label(m_frame1, "lblPlatform", twRect(3510, 2085, 3075, 315),
                             AboutTexts::platformLine(), 15.75, true);
    QLabel *version =
        label(m_frame1, "lblVersion", twRect(4365, 2565, 1275, 315),
              AboutTexts::versionText(QCoreApplication::applicationVersion()), 15.75, true);
    QLabel *label1 =
        label(m_frame1, "Label1", twRect(270, 2130, 2760, 240), AboutTexts::copyrightFirstLine());
    QLabel *label2 =
        label(m_frame1, "Label2", twRect(480, 2640, 2400, 240), AboutTexts::copyrightSecondLine());
    // The English warning whatever the language.
    QLabel *disclaimer = label(m_frame1, "lblDisclaimer", twRect(240, 3270, 6630, 690),
                               AboutTexts::legalWarningEnglish());
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (QLabel *l : {product, platform, version, label1, label2, disclaimer})
        growToText(l);
}

QPointer<frmSplash> frmSplash::showSplash()
{
    QPointer<frmSplash> splash = new frmSplash;
    splash->show();
    // An X server maps and exposes the window only after a round trip (and the window
    // manager's reparenting): one pass of the event loop returns before that, and the load
    // would then run with nothing drawn. Wait for the exposure, which paints the window, but
    // never long: the start-up must not hang on a display that does not answer.
    QPointer<QWindow> window = splash->windowHandle();
    if (window && !window->isExposed()) {
        QEventLoop loop;
        ExposureWatch watch(loop);
        window->installEventFilter(&watch);
        QTimer::singleShot(kExposureWait, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (window)
            window->removeEventFilter(&watch);
    }
    // Handles what is pending once, the paint's flush to the server among it.
    QCoreApplication::processEvents();
    return splash;
}

void frmSplash::closeSplash(QPointer<frmSplash> &splash)
{
    // A splash the user closed is hidden until its deferred delete has run.
    if (splash && splash->isVisible())
        splash->close();
    splash = nullptr;
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame1 && event->type() == QEvent::MouseButtonPress) {
        // Presses on the labels and the picture come up here too: only the frame's own
        // background closes the window.
        const auto *press = static_cast<QMouseEvent *>(event);
        if (!m_frame1->childAt(press->position().toPoint())) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    close();
}
