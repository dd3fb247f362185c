#pragma once

#include "ui/ScheduleEditor.h"

// The weekly schedule editor: Monday to Sunday, a start-up and a shutdown time each.
class frmWeek : public ScheduleEditor
{
    Q_OBJECT
public:
    explicit frmWeek(QWidget *owner = nullptr);
};
