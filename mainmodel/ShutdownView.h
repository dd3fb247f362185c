#pragma once

#include <QObject>

class ControlModel;
class ShutdownSequence;

// The shutdown's progress in the status line, and the menu entries it refuses meanwhile: those
// are disabled, with a tooltip that says why, so that none looks chosen and does nothing.
class ShutdownView : public QObject
{
    Q_OBJECT
public:
    ShutdownView(ControlModel &controls, const ShutdownSequence &shutdown,
                 QObject *parent = nullptr);

private:
    void showRefusedCommands();

    ControlModel &m_controls;
    const ShutdownSequence &m_shutdown;
};
