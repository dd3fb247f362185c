/*
 * Builds the settings dialog, fills it from a settings form and, on Save, passes the form to
 * SettingsSave and reports the outcome by signals and on the main window. The constructor lays out
 * the widgets, fixes one size for both languages and loads the current settings. The owner may
 * then add battery data, the shutdown action or a service's settings through the show methods; the
 * last makes the dialog read-only except for the language. Values last shown are kept as a
 * baseline, so that Save signals battery and shutdown changes only when they differ. The dialog
 * deletes itself when closed, which matters after each message box.
 */
#include "ui/frmSetup.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "desktop/DesktopTexts.h"
#include "history/BatteryRuntime.h"
#include "mainmodel/ControlName.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/CenterForm.h"
#include "ui/MainFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// txt(0)..txt(5): minutes take three digits, seconds and the warning lead two.
constexpr std::array<int, 6> kBoxLengths{3, 2, 3, 2, 2, 3};

SettingsTargets processTargets()
{
    Module1 &m = module1();
    return {m.Settings, m.LanguageOffset};
}

// Plain text keeps Qt from reading file paths or other inserted text as markup.
QLabel *label(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Only characters are filtered, as typed: keys that carry none (arrows, Home,
// Delete) edit the box, and the dialog's own keys reach the dialog.
bool typedCharacterAccepted(const QKeyEvent &key)
{
    // These keys carry a control character as their text and would fail the digit test below.
    // Refusing Return or Escape would keep the dialog from being saved or closed by keyboard while
    // a number box has the focus.
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = key.text();
    if (text.isEmpty())
        return true;
    // One key press that yields several characters is refused whole, since only a single digit is
    // expected.
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    return (c >= u'0' && c <= u'9') || c == u'\b';
}

// Formats a measured runtime: 754 seconds at a load of 41.6 reads as 12 min 34 s at 42 %. Without
// a measurement the load is ignored and the text says what is still needed.
QString measuredText(std::optional<int> seconds, double load, bool english)
{
    if (!seconds)
        return english ? QStringLiteral("Measured battery life: not yet (after two outages of "
                                        "2 min or more)")
                       : QStringLiteral("实测电池可用时间：尚无（需两次2分钟以上的停电）");
    const int percent = int(std::lround(load));
    return english ? QStringLiteral("Measured battery life: %1 min %2 s at %3 % load")
                         .arg(*seconds / 60)
                         .arg(*seconds % 60)
                         .arg(percent)
                   : QStringLiteral("实测电池可用时间：%1分%2秒（负载%3%）")
                         .arg(*seconds / 60)
                         .arg(*seconds % 60)
                         .arg(percent);
}

} // namespace

frmSetup::frmSetup(MainState &mainWindow, QWidget *owner)
    : QDialog(owner), m_mainWindow(mainWindow),
      m_save(processTargets(), programFile(QStringLiteral("Kestrel.ini")),
             module1().Settings[SettingsRecord::UpsPort])
{
    setObjectName(QStringLiteral("frmSetup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Set before the widgets are built, because buildDesign() measures box widths and the dialog's
    // size with the font they inherit.
    setFont(smallFont());
    buildDesign();

    connect(m_cmdSave, &QPushButton::clicked, this, &frmSetup::cmdSaveClick);
    // Esc already closes a dialog through reject().
    connect(m_cmdExit, &QPushButton::clicked, this, &QDialog::close);

    // Load. The size holds either language's texts, so centring comes first.
    CenterForm(this);
    // buildDesign() leaves the Chinese texts in place, so only the English interface needs another
    // pass.
    showForm(settingsFormFor(module1().Settings));
    if (module1().LanguageOffset == 0)
        showTexts(true);
}

// Creates the widgets first and measures last: showTexts() writes to nearly all of them and so can
// run only when they exist.
void frmSetup::buildDesign()
{
    auto *columns = new QHBoxLayout;

    // Left column: the two port groups, each option under the other.
    auto *left = new QVBoxLayout;
    m_frame1 = new QGroupBox(this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    auto *upsOptions = new QVBoxLayout(m_frame1);
    // The index is the value stored in the form: 0 is the automatic search, 1 to 4 are COM1 to
    // COM4. Radio buttons exclude each other within one parent, so the two group boxes hold
    // independent choices.
    for (int i = 0; i <= 4; ++i) {
        m_optCom[i] = new QRadioButton(m_frame1);
        upsOptions->addWidget(m_optCom[i]);
    }
    m_frame2 = new QGroupBox(this);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    auto *modemOptions = new QVBoxLayout(m_frame2);
    // The modem options run backwards: index 9 is COM1 (10 - 9) and index 6 is COM4 (10 - 6).
    // Counting down puts COM1 at the top.
    for (int i = 9; i >= 6; --i) {
        m_optCom[i] = new QRadioButton(QStringLiteral("COM%1").arg(10 - i), m_frame2);
        modemOptions->addWidget(m_optCom[i]);
    }
    for (int i = 1; i <= 4; ++i)
        m_optCom[i]->setText(QStringLiteral("COM%1").arg(i));
    for (int i = 0; i < int(m_optCom.size()); ++i) {
        // No button is created for index 5, so its slot is skipped.
        if (m_optCom[i])
            m_optCom[i]->setObjectName(arrayName("OptCom", i));
    }
    left->addWidget(m_frame1);
    left->addWidget(m_frame2);

    left->addStretch();
    columns->addLayout(left);

    // Right column: caption left of its boxes, unit right of each box.
    auto *right = new QGridLayout;
    right->setColumnStretch(0, 1);
    m_label6 = label(this, QStringLiteral("Label6"));
    m_cobLanguege = new QComboBox(this);
    m_cobLanguege->setObjectName(QStringLiteral("cobLanguege"));
    m_cobLanguege->addItems({QStringLiteral(" English"), QStringLiteral(" Chinese(Simp.)")});
    right->addWidget(m_label6, 0, 0);
    right->addWidget(m_cobLanguege, 0, 1, 1, 4);

    for (int i = 0; i < 6; ++i) {
        m_txt[i] = new QLineEdit(this);
        m_txt[i]->setObjectName(arrayName("txt", i));
        m_txt[i]->setMaxLength(kBoxLengths[i]);
        m_txt[i]->setAlignment(Qt::AlignRight);
        m_txt[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        // Room for three digits in each box, also in those that take two, so that the columns line
        // up.
        m_txt[i]->setFixedWidth(m_txt[i]->fontMetrics().horizontalAdvance(u'0') * 3 + 14);
        // Sends the box's key and focus events through eventFilter(), which limits typing to
        // digits and fills in a box left empty.
        m_txt[i]->installEventFilter(this);
    }
    for (int i = 0; i < 3; ++i) {
        m_label2[i] = label(this, arrayName("Label2", i));
        m_label4[i] = label(this, arrayName("Label4", i));
    }
    m_label1 = label(this, QStringLiteral("Label1"));
    for (int i = 0; i < 4; ++i)
        m_label3[i] = label(this, arrayName("Label3", i));

    // Lays out one row of caption, box and unit; the second box and its unit are given together or
    // not at all.
    const auto numberRow = [right](int row, QLabel *caption, QLineEdit *first, QLabel *firstUnit,
                                   QLineEdit *second = nullptr, QLabel *secondUnit = nullptr) {
        right->addWidget(caption, row, 0);
        right->addWidget(first, row, 1);
        right->addWidget(firstUnit, row, 2);
        if (second) {
            right->addWidget(second, row, 3);
            right->addWidget(secondUnit, row, 4);
        }
    };
    // The label indices do not follow the rows: the units of the seconds boxes are m_label4[1],
    // m_label4[2] and, for the warning period, m_label4[0].
    numberRow(1, m_label1, m_txt[0], m_label2[0], m_txt[1], m_label4[1]);
    numberRow(2, m_label3[0], m_txt[2], m_label2[1], m_txt[3], m_label4[2]);
    numberRow(3, m_label3[1], m_txt[4], m_label2[2]);
    numberRow(4, m_label3[2], m_txt[5], m_label4[0]);

    m_cob = new QComboBox(this);
    m_cob->setObjectName(QStringLiteral("cob"));
    // The form keeps the position in this list, not the seconds: position 2 means 120 S.
    // Reordering or inserting values would change the meaning of a stored position.
    for (int seconds : {30, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600})
        m_cob->addItem(QStringLiteral("%1 S").arg(seconds));
    right->addWidget(m_label3[3], 5, 0);
    right->addWidget(m_cob, 5, 1, 1, 4);

    m_label5 = label(this, QStringLiteral("Label5"));
    m_txtPhone = new QLineEdit(this);
    m_txtPhone->setObjectName(QStringLiteral("txtPhone"));
    right->addWidget(m_label5, 6, 0);
    right->addWidget(m_txtPhone, 6, 1, 1, 4);

    m_frame3 = new QGroupBox(this);
    m_frame3->setObjectName(QStringLiteral("Frame3"));
    auto *checks = new QHBoxLayout(m_frame3);
    for (int i = 0; i < 3; ++i) {
        m_check1[i] = new QCheckBox(m_frame3);
        m_check1[i]->setObjectName(arrayName("Check1", i + 1));
        checks->addWidget(m_check1[i]);
    }
    right->addWidget(m_frame3, 7, 0, 1, 5);

    m_label7 = label(this, QStringLiteral("lblShutdownAction"));
    m_cobAction = new QComboBox(this);
    m_cobAction->setObjectName(QStringLiteral("cobShutdownAction"));
    // The item's data holds the action and is what the code compares; the texts come later from
    // showTexts(), in this same order.
    for (ShutdownAction action :
         {ShutdownAction::PowerOff, ShutdownAction::Hibernate, ShutdownAction::HybridSleep,
          ShutdownAction::SuspendThenHibernate})
        m_cobAction->addItem(QString(), QVariant::fromValue(int(action)));
    right->addWidget(m_label7, 8, 0);
    right->addWidget(m_cobAction, 8, 1, 1, 4);

    // Picture buttons: a small image each, named by its tooltip.
    const auto pictureButton = [this](const char *name, QStyle::StandardPixmap picture) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(picture));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(48, 36);
        return b;
    };
    m_cmdSave = pictureButton("cmdSave", QStyle::SP_DialogSaveButton);
    // Enter in a box saves, since the key filter lets Return and Enter through to the dialog.
    m_cmdSave->setDefault(true);
    m_cmdExit = pictureButton("cmdExit", QStyle::SP_DialogCancelButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdSave);
    buttons->addSpacing(24);
    buttons->addWidget(m_cmdExit);
    buttons->addStretch();
    right->addLayout(buttons, 9, 0, 1, 5);
    right->setRowStretch(9, 1);
    m_serviceNote = label(this, QStringLiteral("lblServiceSettings"));
    m_serviceNote->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the size measured below leaves the note out;
    // showServiceSettings() makes room when it shows it.
    m_serviceNote->hide();
    right->addWidget(m_serviceNote, 10, 0, 1, 5);
    columns->addLayout(right);

    // The battery's health: our own group, under both columns; its settings go to platform.ini.
    m_frameBattery = new QGroupBox(this);
    m_frameBattery->setObjectName(QStringLiteral("FrameBattery"));
    auto *battery = new QGridLayout(m_frameBattery);
    m_lblInstalled = label(m_frameBattery, QStringLiteral("lblInstalled"));
    m_txtInstalled = new QLineEdit(m_frameBattery);
    m_txtInstalled->setObjectName(QStringLiteral("txtInstalled"));
    m_txtInstalled->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    m_txtInstalled->setMaxLength(10);
    m_txtInstalled->setFixedWidth(
        m_txtInstalled->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 14);
    m_lblLife = label(m_frameBattery, QStringLiteral("lblLife"));
    m_spnLife = new QSpinBox(m_frameBattery);
    m_spnLife->setObjectName(QStringLiteral("spnLife"));
    m_spnLife->setRange(1, BatteryConfig::MaxLifeYears);
    m_spnLife->setValue(BatteryConfig::DefaultLifeYears);
    m_lblMeasured = label(m_frameBattery, QStringLiteral("lblMeasured"));
    m_cmdUseMeasured = new QPushButton(m_frameBattery);
    m_cmdUseMeasured->setObjectName(QStringLiteral("cmdUseMeasured"));
    m_cmdUseMeasured->setEnabled(false);
    // Always in the layout, empty unless it warns, so that the dialog's size holds it.
    m_lblRuntimeWarning = label(m_frameBattery, QStringLiteral("lblRuntimeWarning"));
    m_lblRuntimeWarning->setStyleSheet(QStringLiteral("color: #c00000"));
    battery->addWidget(m_lblInstalled, 0, 0);
    battery->addWidget(m_txtInstalled, 0, 1);
    battery->addWidget(m_lblLife, 0, 2);
    battery->addWidget(m_spnLife, 0, 3);
    battery->setColumnStretch(4, 1);
    battery->addWidget(m_lblMeasured, 1, 0, 1, 5);
    battery->addWidget(m_cmdUseMeasured, 1, 5);
    battery->addWidget(m_lblRuntimeWarning, 2, 0, 1, 6);
    // Stays disabled until showBattery() supplies a configuration; without one, Save leaves the
    // battery alone.
    m_frameBattery->setEnabled(false);
    auto *whole = new QVBoxLayout;
    whole->addLayout(columns);
    whole->addWidget(m_frameBattery);
    setLayout(whole);

    // The dialog keeps one size in both languages: measured with each set of texts.
    showTexts(true);
    const QSize english = sizeHint();
    showTexts(false);
    // Width and height are each the larger of the two: 500 by 400 and 480 by 420 would give 500 by
    // 420.
    setFixedSize(english.expandedTo(sizeHint()));
    // From here on showTexts() no longer fills the warning just to reserve its space, and the text
    // left from measuring is removed.
    m_sized = true;
    m_lblRuntimeWarning->clear();
}

// Writes the captions in one language without touching the values entered. Both sets pass through
// here, so a new caption needs both texts to be counted in the dialog's size.
void frmSetup::showTexts(bool english)
{
    const auto t = [english](const char16_t *chinese, const char16_t *inEnglish) {
        return QString::fromUtf16(english ? inEnglish : chinese);
    };
    setWindowTitle(t(u"系统设置", u"Configure"));
    m_frame1->setTitle(t(u"UPS通信端口", u"UPS Used Port"));
    m_optCom[0]->setText(t(u"自动", u"Auto"));
    m_frame2->setTitle(t(u"MODEM通信端口", u"Modem Used Port"));
    m_label1->setText(t(u"在市电中断后电池可用:", u"Expect Batt. Life"));
    m_label2[0]->setText(t(u"分", u"Min."));
    m_label4[1]->setText(t(u"秒。", u"Sec."));
    m_label3[0]->setText(t(u"估计电池从欠压起可用:", u"Batt. Lift When it Low"));
    m_label2[1]->setText(t(u"分", u"Min"));
    m_label4[2]->setText(t(u"秒。", u"Sec."));
    m_label3[1]->setText(t(u"关机前几分钟开始显示警告：", u"Warning Before Schedule Down"));
    m_label2[2]->setText(t(u"分。", u"Min"));
    m_label3[2]->setText(t(u"警告信息显示周期：", u"Period Warning Time"));
    m_label4[0]->setText(t(u"秒。", u"Sec."));
    m_label3[3]->setText(t(u"UPS关闭前的缓冲时间：", u"Shutdown Delay Time"));
    m_label5->setText(t(u"紧急呼叫电话：", u"PhoneCode for Emergency"));
    m_label6->setText(t(u"语 言 选 择：", u"Used Language:"));
    m_frame3->setTitle(t(u"何时需要紧急呼叫", u"Call Emergency when"));
    m_check1[0]->setText(t(u"市电中断", u"AC Fail"));
    m_check1[1]->setText(t(u"电池欠压", u"Batt.Low"));
    m_check1[2]->setText(t(u"UPS异常", u"UPS Fail"));
    m_frameBattery->setTitle(t(u"电池", u"Battery"));
    m_lblInstalled->setText(t(u"安装日期：", u"Installed on"));
    m_lblLife->setText(t(u"使用年限（年）：", u"Life (years)"));
    m_cmdUseMeasured->setText(t(u"采用实测值", u"Use measured"));
    // Kept as a member because showMeasured() shows or clears it each time the typed runtime
    // changes.
    m_runtimeWarning = t(u"设定的电池可用时间比实测值长20%以上。",
                         u"The Expect Batt. Life is more than 20 % above the measured one.");
    m_lblMeasured->setText(measuredText(m_measured, m_measuredLoad.value_or(0), english));
    if (m_batteryShown)
        showMeasured();
    else if (!m_sized)
        m_lblRuntimeWarning->setText(m_runtimeWarning); // measured with the longest texts
    m_label7->setText(t(u"关机方式：", u"Shutdown Action"));
    // Matched to the list by position alone: an action added in buildDesign() needs its text at
    // the same place here, or the loop below reads past the end.
    const QString actions[] = {t(u"关机", u"Power off"), t(u"休眠", u"Hibernate"),
                               t(u"混合睡眠", u"Hybrid sleep"),
                               t(u"先挂起后休眠", u"Suspend, then hibernate")};
    for (int i = 0; i < m_cobAction->count(); ++i)
        m_cobAction->setItemText(i, actions[i]);
    m_cmdSave->setToolTip(t(u"保存", u"Save"));
    m_cmdExit->setToolTip(t(u"退出", u"Cancel"));
}

// The port group is disabled but keeps its choice, so form() still returns the stored port. The
// flag makes showSavedOnMainWindow() leave the port line to whoever handles portLineOutdated.
void frmSetup::showUpsFollowedThrough(const QString &monitorName)
{
    m_portLineFollowed = true;
    m_frame1->setEnabled(false);
    m_frame1->setToolTip(
        module1().LanguageOffset == 0
            ? QStringLiteral("The UPS is followed through the NUT server %1 "
                             "([Ups] in platform.ini).")
                  .arg(monitorName)
            : QStringLiteral("UPS通过NUT服务器%1监控（platform.ini的[Ups]）。").arg(monitorName));
}

// Shows the service's settings in place of the user's own and disables the settings controls.
// Without served settings the choices and numbers are left blank. From here on Save stores nothing
// but the language.
void frmSetup::showServiceSettings(const std::optional<ServedSettings> &served)
{
    m_readOnly = true;
    SettingsForm shown = served ? settingsFormFor(served->record) : SettingsForm{};
    if (!served) {
        // Nothing known: no choice and no numbers, rather than the user's own.
        shown.upsOption = shown.modemOption = SettingsForm::NoSelection;
        shown.txt = {};
        shown.cob = SettingsForm::NoSelection;
    }
    // The number itself is not shown; a placeholder says later that one is set. The language stays
    // as selected, whatever the served record holds.
    shown.txtPhone.clear();
    shown.cobLanguege = m_cobLanguege->currentIndex();
    for (QRadioButton *option : m_optCom) {
        // Unchecked first: a group's last choice would otherwise stay.
        if (option) {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted for the moment.
            option->setAutoExclusive(false);
            option->setChecked(false);
            option->setAutoExclusive(true);
        }
    }
    showForm(shown);
    if (served && served->phoneNumberSet)
        m_txtPhone->setPlaceholderText(DesktopTexts::text(DesktopTexts::Id::ServicePhoneNumberSet));

    // The language list and Save stay: the language is the user's own.
    for (QWidget *control : std::initializer_list<QWidget *>{m_frame1, m_frame2, m_frame3, m_cob,
                                                             m_txtPhone, m_cobAction})
        control->setEnabled(false);
    for (QLineEdit *box : m_txt)
        box->setEnabled(false);

    // Kept for saveLanguage(), which passes it on to SettingsSave.
    m_serviceSettingsFile = served ? served->settingsFile : ServedSettings::defaultSettingsFile();
    m_serviceNote->setText(
        DesktopTexts::text(DesktopTexts::Id::ServiceSettings)
            .arg(m_serviceSettingsFile,
                 served ? served->platformFile : ServedSettings::defaultPlatformFile()));
    m_serviceNote->show();
    // The note's lines below the same width.
    const int width = this->width();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    setFixedSize(width, std::max(height(), layout()->totalHeightForWidth(width)));
}

// Reads the widgets back into a form, the reverse of showForm(). The texts are taken as they
// stand, without conversion or checks.
SettingsForm frmSetup::form() const
{
    SettingsForm f;
    f.upsOption = SettingsForm::NoSelection;
    for (int i = 0; i <= 4; ++i) {
        if (m_optCom[i]->isChecked()) {
            f.upsOption = i;
            break;
        }
    }
    f.modemOption = SettingsForm::NoSelection;
    for (int i = 9; i >= 6; --i) {
        if (m_optCom[i]->isChecked()) {
            f.modemOption = i;
            break;
        }
    }
    for (int i = 0; i < 6; ++i)
        f.txt[i] = m_txt[i]->text();
    f.cob = m_cob->currentIndex();
    for (int i = 0; i < 3; ++i)
        f.check1[i] = m_check1[i]->isChecked();
    f.txtPhone = m_txtPhone->text();
    f.cobLanguege = m_cobLanguege->currentIndex();
    return f;
}

// An option outside its group's range leaves that group's buttons as they are, which is why
// showServiceSettings() unchecks them beforehand.
void frmSetup::showForm(const SettingsForm &form)
{
    if (form.upsOption >= 0 && form.upsOption <= 4)
        m_optCom[form.upsOption]->setChecked(true);
    for (int i = 0; i < 6; ++i) {
        m_txt[i]->setText(form.txt[i]);
        m_txt[i]->setCursorPosition(3);
    }
    m_cob->setCurrentIndex(form.cob);
    if (form.modemOption >= 6 && form.modemOption <= 9)
        m_optCom[form.modemOption]->setChecked(true);
    for (int i = 0; i < 3; ++i)
        m_check1[i]->setChecked(form.check1[i]);
    m_txtPhone->setText(form.txtPhone);
    m_cobLanguege->setCurrentIndex(form.cobLanguege);
}

// May be called again: the unique connections keep one text change from running showMeasured()
// twice. Each call replaces the date and life on screen, typed or not, and sets the baseline Save
// compares with.
void frmSetup::showBattery(const BatteryConfig &config, std::optional<int> measuredSeconds,
                           std::optional<double> load)
{
    m_batteryShown = true;
    m_battery = config;
    m_measured = measuredSeconds;
    m_measuredLoad = load;
    m_txtInstalled->setText(config.installed ? config.installed->toString(Qt::ISODate) : QString());
    m_spnLife->setValue(config.lifeYears);
    // The read-only state is looked at here, so showServiceSettings() has to come first for the
    // group to stay disabled.
    m_frameBattery->setEnabled(!m_readOnly);
    for (QLineEdit *box : {m_txt[0], m_txt[1]})
        connect(box, &QLineEdit::textChanged, this, &frmSetup::showMeasured, Qt::UniqueConnection);
    connect(m_cmdUseMeasured, &QPushButton::clicked, this, &frmSetup::useMeasured,
            Qt::UniqueConnection);
    showMeasured();
}

BatteryConfig frmSetup::batteryConfig() const
{
    // Starts from the configuration last shown, so that fields without a control in this dialog
    // keep their values.
    BatteryConfig c = m_battery;
    // An unreadable date comes back as no date, just like a blank box; cmdSaveClick() tells the
    // two apart by the text.
    c.installed = BatteryConfig::parseDate(m_txtInstalled->text());
    c.lifeYears = m_spnLife->value();
    return c;
}

// Joins the two runtime boxes: 12 and 30 give 750 seconds. Blank seconds count as 0, so 12 alone
// gives 720, but blank or unreadable minutes give no value. The check is needed because the key
// filter sees only key presses, not pasted text.
std::optional<int> frmSetup::typedSeconds() const
{
    bool minutesOk = false;
    bool secondsOk = false;
    const int minutes = m_txt[0]->text().toInt(&minutesOk);
    const int seconds =
        m_txt[1]->text().trimmed().isEmpty() ? 0 : m_txt[1]->text().toInt(&secondsOk);
    // Blank seconds leave secondsOk false without being an error, hence the second look at the
    // text.
    if (!minutesOk || (!secondsOk && !m_txt[1]->text().trimmed().isEmpty()))
        return std::nullopt;
    return minutes * 60 + seconds;
}

// The label's text is the state: it is empty unless the warning applies.
bool frmSetup::runtimeWarningShown() const
{
    return !m_lblRuntimeWarning->text().isEmpty();
}

// Brings the measured line, the warning and the button up to date. It runs after each change in
// the two runtime boxes, so the warning comes and goes as the user types.
void frmSetup::showMeasured()
{
    if (!m_lblMeasured)
        return;
    const bool english = module1().LanguageOffset == 0;
    m_lblMeasured->setText(measuredText(m_measured, m_measuredLoad.value_or(0), english));
    if (!m_measured) {
        m_lblRuntimeWarning->clear();
        m_cmdUseMeasured->setEnabled(false);
        return;
    }
    const std::optional<int> typed = typedSeconds();
    // While the boxes hold no readable time there is nothing to compare, and the warning is
    // cleared.
    m_lblRuntimeWarning->setText(
        typed && typedRuntimeTooLong(*typed, *m_measured) ? m_runtimeWarning : QString());
    m_cmdUseMeasured->setEnabled(!m_readOnly);
}

// Copies the measurement into the runtime boxes: 754 seconds become 12 and 34. Nothing is stored
// until Save. Each setText() that changes a box runs showMeasured() again.
void frmSetup::useMeasured()
{
    if (!m_measured)
        return;
    // The boxes hold three digits of minutes.
    const int seconds = std::min(*m_measured, 999 * 60 + 59);
    m_txt[0]->setText(QString::number(seconds / 60));
    m_txt[1]->setText(QString::number(seconds % 60));
}

// Selects the action in force and remembers it, so that Save reports only a different choice. The
// sleep entries are disabled again on each call, so answers given through showSleepAllowed() have
// to come afterwards.
void frmSetup::showShutdownAction(ShutdownAction action)
{
    m_shownAction = action;
    // Single entries can be disabled only through the item model, which a combo box has by
    // default.
    const auto model = qobject_cast<QStandardItemModel *>(m_cobAction->model());
    for (int i = 0; i < m_cobAction->count(); ++i) {
        const auto shown = ShutdownAction(m_cobAction->itemData(i).toInt());
        if (shown == action)
            m_cobAction->setCurrentIndex(i);
        // Until logind has answered, a sleep is no choice.
        if (isSleep(shown) && model) {
            model->item(i)->setEnabled(false);
            m_cobAction->setItemData(
                i,
                module1().LanguageOffset == 0
                    ? QStringLiteral("Asking logind whether this computer may sleep that way")
                    : QStringLiteral("正在询问logind本机能否以此方式休眠"),
                Qt::ToolTipRole);
        }
    }
}

// Takes the answer for one action and replaces the waiting tooltip with the reason given. An
// action that is not in the list is ignored.
void frmSetup::showSleepAllowed(ShutdownAction action, bool allowed, const QString &why)
{
    const int i = m_cobAction->findData(QVariant::fromValue(int(action)));
    const auto model = qobject_cast<QStandardItemModel *>(m_cobAction->model());
    if (i < 0 || !model)
        return;
    model->item(i)->setEnabled(allowed);
    m_cobAction->setItemData(i, why, Qt::ToolTipRole);
}

ShutdownAction frmSetup::chosenShutdownAction() const
{
    return ShutdownAction(m_cobAction->currentData().toInt());
}

// Checks the battery date before anything is saved, so a refused date leaves the settings
// untouched. After a successful save the signals go out first; the message about a failed write
// comes later, because the dialog may be closed while it is open.
void frmSetup::cmdSaveClick()
{
    // The service's settings are its files' alone.
    if (m_readOnly) {
        saveLanguage();
        return;
    }
    const BatteryConfig battery = batteryConfig();
    // A blank date is allowed and means none is known; only text that cannot be read as a date is
    // turned back, with the box selected for retyping.
    if (m_batteryShown && !m_txtInstalled->text().trimmed().isEmpty() && !battery.installed) {
        messageBoxes().show(
            MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
            module1().LanguageOffset == 0
                ? QStringLiteral("The battery's install date reads as "
                                 "yyyy-mm-dd, for example 2026-03-01.")
                : QStringLiteral("电池安装日期的格式为yyyy-mm-dd，例如2026-03-01。"),
            LoadText(TextId::Warning));
        m_txtInstalled->setFocus();
        m_txtInstalled->selectAll();
        return;
    }
    const SettingsSave::Result result = m_save.save(form());
    // Without a save the phone number is what gets reported; the dialog stays open and no signal
    // is sent.
    if (!result.saved) {
        refusePhoneNumber();
        return;
    }
    emit settingsSaved();
    // The baseline moves before the signal, so a second Save in the same dialog does not report
    // the same change again.
    if (m_batteryShown && !(battery == m_battery)) {
        m_battery = battery;
        emit batterySaved(battery);
    }
    if (const ShutdownAction chosen = chosenShutdownAction(); chosen != m_shownAction) {
        m_shownAction = chosen;
        emit shutdownActionChosen(chosen);
    }
    // The settings count as saved even when writing the file failed. If the dialog was closed
    // during the message, it may already be deleted, so its members must not be touched any more.
    if (!result.writeError.isEmpty() && !reportWriteFailed(result.writeError))
        return;
    if (result.upsPortChanged) {
        // Closing a dialog that deletes itself on close only schedules the deletion, so the signal
        // can still be sent from here.
        close();
        emit reloadMainWindowRequested();
        return;
    }
    showSavedOnMainWindow();
    close();
}

// Stores the language list's choice alone. If it was not saved, the dialog closes without touching
// the main window.
void frmSetup::saveLanguage()
{
    const SettingsSave::Result result =
        m_save.saveLanguage(m_cobLanguege->currentIndex(), m_serviceSettingsFile);
    if (result.saved) {
        // Nothing else changed: no reload, and the countdown's numbers stay the service's.
        ApplyMainCaptions(m_mainWindow);
        emit portLineOutdated();
        if (!result.writeError.isEmpty() && !reportWriteFailed(result.writeError))
            return;
    }
    close();
}

bool frmSetup::reportWriteFailed(const QString &reason)
{
    // Shown once the new values, the language too, are all in place: the box's loop lets
    // the main window's timers run, and the shutdown sequence may close this dialog
    // meanwhile. False when it did.
    QPointer<frmSetup> self(this);
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        SettingsSave::writeFailedText(module1().LanguageOffset, reason),
                        LoadText(TextId::Warning));
    // Both tests are needed: the pointer is null once the dialog is deleted, while a dialog that
    // is closed and waiting for deletion is merely hidden.
    return self && isVisible();
}

// Keeps the dialog open with the number selected, so that the next typed character replaces it.
void frmSetup::refusePhoneNumber()
{
    messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                        SettingsSave::phoneRefusedText(module1().LanguageOffset),
                        LoadText(TextId::Warning));
    m_txtPhone->setFocus();
    m_txtPhone->selectAll();
}

// Brings the main window up to date when the UPS port stayed the same; a changed port leads to a
// reload instead.
void frmSetup::showSavedOnMainWindow()
{
    if (m_portLineFollowed) {
        ApplyMainCaptions(m_mainWindow);
        emit portLineOutdated();
        return;
    }
    // Port 0 stands for the automatic search. PortIndex counts from zero, so an index of 2 is
    // shown as port 3.
    const int16_t upsPort = module1().Settings[SettingsRecord::UpsPort];
    // With the automatic search, the port it settled on.
    const int port = upsPort != 0 ? upsPort : m_mainWindow.PortIndex + 1;
    m_mainWindow.controls.setText(MainControl::Label14,
                                  LoadText(TextId::UpsInstalledOnCom) + QString::number(port));
    ApplyMainCaptions(m_mainWindow);
}

// Watches the six number boxes only; events of other objects go straight to the base class.
// Returning true swallows a refused key before the box sees it.
bool frmSetup::eventFilter(QObject *watched, QEvent *event)
{
    const auto box = std::find(m_txt.begin(), m_txt.end(), watched);
    if (box == m_txt.end())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress &&
        !typedCharacterAccepted(*static_cast<QKeyEvent *>(event)))
        return true;
    // A context menu takes the focus for a moment; the box is not left by it.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason &&
        (*box)->text().isEmpty())
        (*box)->setText(QStringLiteral("0"));
    return QDialog::eventFilter(watched, event);
}
