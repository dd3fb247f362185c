#pragma once

#include "ui/ScheduleEditor.h"

// The self-test editor: seven dates, each with the time at which the UPS tests itself until
// its battery is low.
class frmSelfTest : public ScheduleEditor
{
    Q_OBJECT
public:
    explicit frmSelfTest(QWidget *owner = nullptr);
};
