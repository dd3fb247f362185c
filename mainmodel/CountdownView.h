#pragma once

#include <QObject>
#include <QString>

class ControlModel;
class Countdown;

// The countdown's time left in the status line, which it shares with the link, the power
// state, the dialer and the shutdown: the last writer wins.
class CountdownView : public QObject
{
    Q_OBJECT
public:
    CountdownView(ControlModel &controls, const Countdown &countdown, QObject *parent = nullptr);

    static QString timeLeftText(int seconds);

private:
    void showTimeLeft(int seconds);

    ControlModel &m_controls;
};
