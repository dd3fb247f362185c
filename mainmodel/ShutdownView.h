#pragma once

#include <QObject>

class ControlModel;
class ShutdownSequence;

// The shutdown's progress in the status line.
class ShutdownView : public QObject
{
    Q_OBJECT
public:
    ShutdownView(ControlModel &controls, const ShutdownSequence &shutdown,
                 QObject *parent = nullptr);
};
