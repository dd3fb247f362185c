#pragma once

#include "config/ServedSettings.h"
#include "config/SettingsForm.h"
#include "config/SettingsSave.h"
#include "history/BatteryConfig.h"
#include "platform/ShutdownAction.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class MainState;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The settings dialog: shows the settings record on load, edits it as a
// SettingsForm, and on Save hands the form to SettingsSave. Modeless and owned
// by the main window; closing it any other way (Exit, Esc, the close box, the
// shutdown sequence) saves nothing. Deletes itself when closed.
class frmSetup : public QDialog
{
    Q_OBJECT
public:
    // `mainWindow` is the main window's model, whose port line and captions an
    // unchanged port updates; it must outlive the dialog.
    explicit frmSetup(MainState &mainWindow, QWidget *owner = nullptr);

    // The window entry mnuSetup: a new dialog whose saves reach `saved` and whose reload
    // request reaches `reloadMainWindow` of `receiver`.
    template <typename Receiver>
    static std::function<QWidget *(QWidget *)> factory(MainState &mainWindow, Receiver *receiver,
                                                       void (Receiver::*saved)(),
                                                       void (Receiver::*reloadMainWindow)())
    {
        return [&mainWindow, receiver, saved, reloadMainWindow](QWidget *owner) {
            auto *dialog = new frmSetup(mainWindow, owner);
            connect(dialog, &frmSetup::settingsSaved, receiver, saved);
            connect(dialog, &frmSetup::reloadMainWindowRequested, receiver, reloadMainWindow);
            return dialog;
        };
    }

    // The controls' values as they stand, and showing a form on the controls.
    SettingsForm form() const;
    void showForm(const SettingsForm &form);

    int16_t loadedUpsPort() const { return m_save.loadedUpsPort(); }

    // The UPS is a NUT server's (`monitorName`, "myups@nas.local"), not on a COM port: the UPS
    // port group is shown but cannot be changed, and says why.
    void showUpsFollowedThrough(const QString &monitorName);

    // The run follows the service on this machine, whose settings count: the dialog shows them
    // (`served`; empty boxes while the service has not said them) read-only and says where they
    // are changed. The language stays the user's own: its list and Save stay, and Save then
    // changes the language alone.
    void showServiceSettings(const std::optional<ServedSettings> &served);
    bool readOnly() const { return m_readOnly; }

    // The battery's group: its install date and life, and the runtime its discharges have
    // shown at the present load (nothing until measured), beside the typed battery time.
    void showBattery(const BatteryConfig &config, std::optional<int> measuredSeconds,
                     std::optional<double> load);
    BatteryConfig batteryConfig() const;
    // The typed battery time is more than 20 % above the measured one: the group says so.
    bool runtimeWarningShown() const;
    // What a shutdown does at its end (platform.ini's [Shutdown] Action): the power-off, always
    // offered, or a sleep, offered once logind has said "yes" for it. Until then, and when it
    // says anything else, the sleep is greyed out, its tooltip saying why.
    void showShutdownAction(ShutdownAction action);
    void showSleepAllowed(ShutdownAction action, bool allowed, const QString &why);
    ShutdownAction chosenShutdownAction() const;

    void cmdSaveClick();

signals:
    // Save took a new install date or life, after the settings record's save.
    void batterySaved(const BatteryConfig &config);
    // Save has put the new values in the settings record (before any message box of it).
    void settingsSaved();
    // Save changed the UPS port: the dialog is closed already, and the main window
    // must now be unloaded (ports closed, "Program end") and loaded again on the new
    // port without ending the run.
    void reloadMainWindowRequested();
    // Save has put the captions in the saved language, and the port line names what the UPS is
    // followed through (a NUT server, the service): the UPS link writes it again.
    void portLineOutdated();
    // Save found another shutdown action chosen than the one shown: platform.ini is to keep it.
    void shutdownActionChosen(ShutdownAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildDesign();
    void showTexts(bool english);
    void saveLanguage();
    bool reportWriteFailed(const QString &reason);
    void refusePhoneNumber();
    void showSavedOnMainWindow();
    void showMeasured();
    void useMeasured();
    std::optional<int> typedSeconds() const;

    MainState &m_mainWindow;
    SettingsSave m_save;

    QGroupBox *m_frame1 = nullptr;
    QGroupBox *m_frame2 = nullptr;
    QGroupBox *m_frame3 = nullptr;
    std::array<QRadioButton *, 10> m_optCom{}; // index 5 is no button
    QLabel *m_label1 = nullptr;
    std::array<QLabel *, 3> m_label2{};
    std::array<QLabel *, 4> m_label3{};
    std::array<QLabel *, 3> m_label4{};
    QLabel *m_label5 = nullptr;
    QLabel *m_label6 = nullptr;
    std::array<QLineEdit *, 6> m_txt{};
    QComboBox *m_cob = nullptr;
    QLineEdit *m_txtPhone = nullptr;
    QComboBox *m_cobLanguege = nullptr;
    std::array<QCheckBox *, 3> m_check1{}; // Check1(1)..Check1(3)
    QPushButton *m_cmdSave = nullptr;
    QPushButton *m_cmdExit = nullptr;
    QLabel *m_serviceNote = nullptr; // shown only with the service's settings
    QGroupBox *m_frameBattery = nullptr;
    QLabel *m_lblInstalled = nullptr;
    QLineEdit *m_txtInstalled = nullptr;
    QLabel *m_lblLife = nullptr;
    QSpinBox *m_spnLife = nullptr;
    QLabel *m_lblMeasured = nullptr;
    QLabel *m_lblRuntimeWarning = nullptr;
    QPushButton *m_cmdUseMeasured = nullptr;
    QString m_runtimeWarning;
    BatteryConfig m_battery;
    bool m_batteryShown = false;
    bool m_sized = false;
    std::optional<int> m_measured;
    std::optional<double> m_measuredLoad;
    QLabel *m_label7 = nullptr; // the shutdown action's caption
    QComboBox *m_cobAction = nullptr;
    ShutdownAction m_shownAction = ShutdownAction::PowerOff;
    bool m_readOnly = false;
    bool m_portLineFollowed = false; // the port line names a NUT server, not a COM port
    QString m_serviceSettingsFile;   // while the service's settings are shown
};
