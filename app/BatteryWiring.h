#pragma once

#include "history/BatteryConfig.h"
#include "history/BatteryRecorder.h"
#include "history/BatteryReminder.h"
#include "netserver/UpsSnapshot.h"

#include <QObject>
#include <QString>

class MainController;

// The battery's health in a run: its records in History.db, fed each decoded status reply after
// the power-state step (which knows whether a self-test holds it), and the replacement
// reminder. What it finds goes to the log here; the tray, the events and the network server
// follow its signals.
class BatteryWiring : public QObject
{
    Q_OBJECT
public:
    BatteryWiring(MainController &controller, const QString &programFolder,
                  const BatteryConfig &config, QObject *parent = nullptr);
    ~BatteryWiring() override; // writes what is under way

    const BatteryRecorder &recorder() const { return m_recorder; }
    const BatteryReminder &reminder() const { return m_reminder; }
    // The settings dialog saved a new install date or life.
    void setConfig(const BatteryConfig &config);

    // What the network server serves of the battery, now.
    UpsBatteryFacts facts(bool testRunning) const;

signals:
    // The replacement reminder, and what a self-test's record warns of, in the language of
    // the moment.
    void replaceDue(const QString &text);
    void warning(const QString &text);
    // The facts served may have changed.
    void factsChanged();

private:
    BatteryRecorder m_recorder;
    BatteryReminder m_reminder;
};
