#include "app/MainWiring.h"

#include "app/MainController.h"
#include "app/ServiceFollower.h"
#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "config/SettingsFile.h"
#include "desktop/DesktopTexts.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "records/EventLog.h"
#include "ui/ScheduleEditors.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmSetup.h"
#include "ui/frmShutRec.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

MainWiring::MainWiring(frmMain &window, MainController &controller, QObject *parent)
    : QObject(parent), m_window(window), m_controller(controller),
      m_alertSource(controller.countdown(), controller.powerState())
{
    connect(&window, &frmMain::activated, &controller, &MainController::Form_Activate);
    connect(&window, &frmMain::commandChosen, &controller, &MainController::commandChosen);
    // Owned windows may still be open; the run ends with the main window all the same.
    connect(&window, &frmMain::queryUnload, this, &MainWiring::queryUnload);
    connect(&controller, &MainController::centerFormRequested, &window,
            [&window] { window.centreWhenShown(); });
    connect(&controller, &MainController::alertRequested, this, &MainWiring::showAlert);

    window.registerOwnedWindow(MainControl::mnuShutRec,
                               [](QWidget *owner) { return new frmShutRec(owner); });
    window.registerOwnedWindow(MainControl::mnuAbout, createAboutWindow);
    registerScheduleEditors(window);
    const auto setup = frmSetup::factory(
        window.state(), &controller, &MainController::settingsSaved, &MainController::reloadWindow);
    window.registerOwnedWindow(MainControl::mnuSetup, [this, setup, &controller](QWidget *owner) {
        auto *dialog = static_cast<frmSetup *>(setup(owner));
        // The service's settings are the ones that count, and not the user's to change; the
        // language is.
        if (m_follower)
            dialog->showServiceSettings(m_follower->settings());
        // The COM port choice is the serial line's.
        else if (const QString &nut = controller.upsLink().nutName(); !nut.isEmpty())
            dialog->showUpsFollowedThrough(nut);
        connect(dialog, &frmSetup::portLineOutdated, &controller.linkView(),
                &LinkView::showPortLine);
        return dialog;
    });
    connect(&controller, &MainController::shutdownRunningChanged, &window,
            &frmMain::setCloseRefused);
    connect(&controller, &MainController::secondaryWindowsCloseRequested, this, [this] {
        if (m_alert)
            m_alert->close();
        m_window.closeOwnedWindow(MainControl::mnuSetup);
    });
    connect(&controller, &MainController::repaintRequested, &window,
            [&window] { window.repaint(); });
    connect(&controller, &MainController::beepRequested, this, [] { QApplication::beep(); });
    connect(&controller, &MainController::settingsFileUnreadable, this,
            &MainWiring::tellSettingsFileUnreadable);

    // Queued: a box's event loop must not run inside the answer's handling, where the
    // notifications would wait behind it.
    const ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(
        &shutdown, &ShutdownSequence::powerOffRefused, this,
        [](const QString &why) {
            messageBoxes().show(
                MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                ShutdownSequence::powerOffRefusedText(module1().LanguageOffset, why),
                LoadText(TextId::Warning));
        },
        Qt::QueuedConnection);
    connect(
        &shutdown, &ShutdownSequence::calledOff, this,
        [] {
            messageBoxes().show(MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok,
                                ShutdownSequence::calledOffText(module1().LanguageOffset),
                                QStringLiteral("Kestrel Monitor：Info"));
        },
        Qt::QueuedConnection);
}

void MainWiring::tellSettingsFileUnreadable(const QString &path, const QString &problem)
{
    // A run that follows the service counts on the service's numbers: only the language is
    // the file's.
    if (m_follower) {
        WriteLog(QStringLiteral("Settings file Kestrel.ini unreadable (%1: %2): the service's "
                                "settings are in force, in English")
                     .arg(QDir::toNativeSeparators(path), problem));
        return;
    }
    const SettingsRecord &inForce = module1().Settings;
    WriteLog(settingsFileUnreadableText(path, problem, inForce, 0));
    // Once the load is over and the window is up: the UPS is watched while the box waits.
    const QString text =
        settingsFileUnreadableText(path, problem, inForce, module1().LanguageOffset);
    QTimer::singleShot(0, &m_window, [text] {
        messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok, text,
                            LoadText(TextId::Warning));
    });
}

void MainWiring::queryUnload()
{
    // A second close while the question waits is the same close.
    if (m_closeAsked) {
        m_window.cancelClose();
        return;
    }
    if (m_controller.closeEndsProtection()) {
        m_closeAsked = true;
        const MessageBoxes::Answer answer =
            messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::YesNo,
                                DesktopTexts::text(DesktopTexts::Id::CloseDuringCountdown),
                                LoadText(TextId::Warning), MessageBoxes::Answer::No);
        m_closeAsked = false;
        // A signal may have ended the run while the box waited.
        if (m_controller.runEnding())
            return;
        if (answer != MessageBoxes::Answer::Yes) {
            m_window.cancelClose();
            return;
        }
    }
    // Refused once the countdown has reached the shutdown meanwhile.
    if (!m_controller.endRun(QStringLiteral("A close of the window")))
        m_window.cancelClose();
}

void MainWiring::showAlert()
{
    frmAlert::showAlert(m_alert, m_alertSource, &m_window);
}

QStringList MainWiring::statusLines() const
{
    return {QStringLiteral("frmAlert.visible: %1").arg(m_alert && m_alert->isVisible() ? 1 : 0)};
}
