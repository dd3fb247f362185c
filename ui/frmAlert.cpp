/*
 * Shows the seconds left before shutdown and keeps them current by asking its AlertSource once a
 * second; it does not count by itself. The constructor builds the Chinese design, applies the
 * English texts if needed and starts the timer. Each tick either closes the window, when mains is
 * back, or redraws the number. showAlert() is the way in that keeps a caller's pointer to one open
 * alert.
 */
#include "ui/frmAlert.h"

#include "common/Module1.h"
#include "power/AlertSource.h"
#include "ui/CenterForm.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"
#include "ui/WarningIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto kTickInterval = 1000ms;

const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// The seconds' designed box; a longer number widens it about the same centre.
const QRect kSecondBox = twRect(1740, 1335, 495, 240);

QLabel *label(QWidget *parent, const char *name, const QString &text = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Labels without a designed size take the size of their text at their designed place.
void placeAutoSized(QLabel *l, int left, int top)
{
    // Resizing keeps the top left corner, so the text grows to the right and downwards from its
    // designed place.
    l->move(tw(left), tw(top));
    l->adjustSize();
}

} // namespace

frmAlert::frmAlert(const AlertSource &source, QWidget *owner) : QDialog(owner), m_source(source)
{
    setObjectName(QStringLiteral("frmAlert"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(tw(4050), tw(2310));
    QFont font = fontOfSize(12);
    // Families are tried in order, so the main font steps in where SimSun is not installed or
    // lacks a character.
    font.setFamilies({QStringLiteral("SimSun"), mainFontFamily()});
    setFont(font);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, kYellow);
    setPalette(ground);
    setAutoFillBackground(true);

    buildDesign();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kTickInterval);
    connect(m_timer1, &QTimer::timeout, this, &frmAlert::Timer1_Timer);
    // Closed by the button, the close box, Esc or the tick: no tick after that.
    connect(this, &QDialog::finished, m_timer1, &QTimer::stop);
    connect(m_command1, &QPushButton::clicked, this, &QDialog::close);

    // Load.
    CenterForm(this);
    // Fills in the number now, since the first tick comes a full second after the start and the
    // box would be blank until then.
    showSeconds();
    if (module1().LanguageOffset == 0) {
        setWindowTitle(QStringLiteral("Warning"));
        m_label1->setText(QStringLiteral("Warning! AC Fail!"));
        m_label2->setText(QStringLiteral("System Will Shutdown After:"));
        m_command1->setText(QStringLiteral("OK"));
        // Only the English layout has a unit after the number; the Chinese caption already names
        // seconds in its brackets.
        m_label3->setVisible(true);
    }
    // The labels were sized to their Chinese texts, so they are measured again after a possible
    // replacement, or the longer English ones would be cut off.
    m_label1->adjustSize();
    m_label2->adjustSize();
    // Started last, so no tick can find the window half built.
    m_timer1->start();
}

void frmAlert::buildDesign()
{
    // Design captions are Chinese; the load replaces them for the English interface.
    setWindowTitle(QStringLiteral("警告"));

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setPixmap(warningIcon(32));
    m_image1->setGeometry(tw(90), tw(180), 32, 32);

    m_label1 = label(this, "Label1", QStringLiteral("警告！市电中断！"));
    placeAutoSized(m_label1, 1050, 360);
    m_label2 = label(this, "Label2", QStringLiteral("系统关闭倒计时(秒)："));
    placeAutoSized(m_label2, 600, 915);

    m_lblSecond = label(this, "lblSecond");
    m_lblSecond->setAlignment(Qt::AlignCenter);
    QPalette red = m_lblSecond->palette();
    red.setColor(QPalette::WindowText, kRed);
    m_lblSecond->setPalette(red);
    m_lblSecond->setGeometry(kSecondBox);

    m_label3 = label(this, "Label3", QStringLiteral("Second(s)"));
    placeAutoSized(m_label3, 2460, 1305);
    m_label3->setVisible(false);

    m_command1 = new QPushButton(QStringLiteral("确 定"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twRect(1515, 1830, 1050, 375));
}

// `window` is the caller's own pointer and is replaced here when a new alert is made. As a
// QPointer it turns null once the alert is deleted, so it can be passed again after any closing.
frmAlert *frmAlert::showAlert(QPointer<frmAlert> &window, const AlertSource &source, QWidget *owner)
{
    // A closed alert may still wait for its deferred delete: that one is gone already.
    if (!window || !window->isVisible())
        window = new frmAlert(source, owner);
    // These three calls serve both cases: a new alert is shown, and one already open comes to the
    // front and takes the focus.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void frmAlert::Timer1_Timer()
{
    // Mains is tested before the number, so the alert closes without showing a stale count. The
    // deletion on close is deferred, so this object is still valid when close() returns.
    if (m_source.mainsNormal()) {
        close();
        return;
    }
    showSeconds();
}

void frmAlert::showSeconds()
{
    m_lblSecond->setText(QString::number(m_source.countdownSeconds()));
    // The two extra pixels keep the digits off the edges of the box.
    const int needed = m_lblSecond->fontMetrics().horizontalAdvance(m_lblSecond->text()) + 2;
    // Starts from the designed box each time, so the label narrows again as the number loses
    // digits. That box is 33 pixels wide from x = 116; a text needing 41 gets a box from x = 112,
    // with the same centre at 132.
    QRect box = kSecondBox;
    if (needed > box.width()) {
        box.setWidth(needed);
        box.moveCenter(kSecondBox.center());
    }
    m_lblSecond->setGeometry(box);
}
