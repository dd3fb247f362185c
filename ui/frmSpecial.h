#pragma once

#include "ui/ScheduleEditor.h"

// The special-day editor: seven days, each with a date, a start-up and a shutdown time.
class frmSpecial : public ScheduleEditor
{
    Q_OBJECT
public:
    explicit frmSpecial(QWidget *owner = nullptr);
};
