#include "ui/frmAbout.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "ui/AboutTexts.h"
#include "ui/BannerPicture.h"
#include "ui/CenterForm.h"
#include "ui/FitLabel.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

const QColor kLightGrey(192, 192, 192);
const QColor kBlue(0, 0, 255);

// The program's title, as every box without a title of its own shows.
const QString kApplicationTitle = QStringLiteral("Kestrel");

// The three keys must be held together; the press handler compares against this whole mask.
constexpr Qt::KeyboardModifiers kCreditModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// Plain text keeps Qt from reading characters such as < in a caption as markup. The parent owns
// the label.
QLabel *label(QWidget *parent, const char *name, const QRect &place, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(place);
    return l;
}

// Changes a copy of the label's own palette, so its other colours stay as they were.
void paintBlue(QLabel *l)
{
    QPalette blue = l->palette();
    blue.setColor(QPalette::WindowText, kBlue);
    l->setPalette(blue);
}

// The button's only caption: a black check mark.
QPixmap checkMark(int size)
{
    QPixmap mark(size, size);
    // A new pixmap holds undefined pixels, so it is cleared before the mark is drawn.
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    // Points are fractions of the size, so the mark scales with it. At 20 pixels it runs from
    // (2.4, 11) down to (8, 16.4) and up to (17.6, 3.6), with a pen 3.2 wide.
    tick.moveTo(size * 0.12, size * 0.55);
    tick.lineTo(size * 0.40, size * 0.82);
    tick.lineTo(size * 0.88, size * 0.18);
    p.setPen(QPen(Qt::black, size * 0.16, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(tick);
    return mark;
}

} // namespace

frmAbout::frmAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint turns off the default title bar buttons, so only those listed are asked
    // for: there is no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // 6120 × 3930 twips make 408 × 262 pixels.
    setFixedSize(tw(6120), tw(3930));
    setFont(smallFont());
    QPalette ground = palette();
    ground.setColor(QPalette::Window, kLightGrey);
    setPalette(ground);
    setAutoFillBackground(true);

    buildDesign();
    connect(m_command1, &QPushButton::clicked, this, &QDialog::close);

    // Load.
    CenterForm(this);
    // Label2 is left alone: it holds only the platform name and version, which are the same text
    // for both languages.
    if (module1().LanguageOffset == 0) {
        setWindowTitle(QStringLiteral("About Kestrel Monitor"));
        m_label1->setText(QStringLiteral("Kestrel Monitor"));
        m_label3->setText(AboutTexts::copyrightEnglish());
        m_label4->setText(AboutTexts::legalWarningEnglish());
    }
    // Has to come after the language choice, since the texts differ in length and the fit must be
    // made to the final ones.
    for (QLabel *l : {m_label1, m_label2, m_label3, m_label4})
        growToText(l);
}

// Must run before the constructor connects the button or changes a label, as it creates them. The
// picture and the line are not kept in members; the dialog owns them as children.
void frmAbout::buildDesign()
{
    // Design captions are Chinese; the load replaces them for the English interface.
    setWindowTitle(QStringLiteral("关于Kestrel Monitor"));

    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setTextFormat(Qt::PlainText);
    // Stretches the banner to the label's 215 × 111 pixels, whatever size the picture has.
    image1->setScaledContents(true);
    image1->setPixmap(bannerPicture());
    image1->setGeometry(twRect(135, 120, 3225, 1665));

    const QFont large = fontOfSize(15.75);
    m_label1 = label(this, "Label1", twRect(3510, 915, 2565, 435), QStringLiteral("Kestrel监视器"));
    m_label1->setFont(large);
    paintBlue(m_label1);
    // Joins platform name and version with a space; the version is the one set on QCoreApplication
    // at the time the dialog is built.
    m_label2 = label(this, "Label2", twRect(990, 1980, 4125, 315),
                     AboutTexts::platformName() + QLatin1Char(' ') +
                         AboutTexts::versionText(QCoreApplication::applicationVersion()));
    m_label2->setFont(large);
    paintBlue(m_label2);
    m_label3 = label(this, "Label3", twRect(1005, 2520, 2760, 240), AboutTexts::copyrightChinese());
    paintBlue(m_label3);

    auto *frame1 = new QFrame(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    frame1->setGeometry(twRect(285, 2910, 5565, 75));

    m_label4 =
        label(this, "Label4", twRect(300, 3150, 3855, 735), AboutTexts::legalWarningChinese());
    m_label4->setFont(fontOfSize(9));
    // The legal text is longer than one line of this 257-pixel label can be relied on to hold, so
    // it wraps and starts at the top.
    m_label4->setWordWrap(true);
    m_label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_command1 = new QPushButton(this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twRect(4740, 3255, 1080, 420));
    m_command1->setIcon(checkMark(20));
    m_command1->setIconSize(QSize(20, 20));
    // Enter presses it; Esc rejects the dialog, which closes it the same way.
    m_command1->setDefault(true);
}

// Masking the modifiers lets further ones, such as the keypad flag, be present without spoiling
// the match. childAt() returns null only where no child widget lies under the pointer. Other
// presses go on to QDialog.
void frmAbout::mousePressEvent(QMouseEvent *event)
{
    // Presses the labels and the picture pass on arrive here too: only the window's own
    // background counts.
    if (event->button() == Qt::RightButton &&
        (event->modifiers() & kCreditModifiers) == kCreditModifiers &&
        !childAt(event->position().toPoint())) {
        showCredits();
        return;
    }
    QDialog::mousePressEvent(event);
}

// Picks the contact text by the language in force at the moment of the click, not the one the
// dialog was built with.
void frmAbout::showCredits()
{
    const QString contact =
        module1().LanguageOffset == 0 ? AboutTexts::contactEnglish() : AboutTexts::contactChinese();
    messageBoxes().show(MessageBoxes::Icon::None, MessageBoxes::Buttons::Ok,
                        LoadText(TextId::Copyright) + QStringLiteral("\n\n") + contact,
                        kApplicationTitle);
}

// The dialog deletes itself on close, so the caller must not delete it after that or keep a plain
// pointer to it. Nothing here shows it; that is left to the caller.
QWidget *createAboutWindow(QWidget *owner)
{
    return new frmAbout(owner);
}
