#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class ControlModel;
class Countdown;

// The stages whose machines were told to shut down, in the status line. The countdown writes
// its time left there at every tick: the stages follow it on the same line, so they stay shown
// while it counts. The wiring hands it each stage the network server sets FSD on or clears.
class StageView : public QObject
{
    Q_OBJECT
public:
    // Made after the countdown's own view, so that it writes after it at each tick.
    StageView(ControlModel &controls, const Countdown &countdown, QObject *parent = nullptr);

    void showForced(const QString &stage);
    void showCleared(const QString &stage);

private:
    void show();

    ControlModel &m_controls;
    QStringList m_forced;
    std::optional<int> m_secondsLeft; // the countdown's last tick, while it counts
};
