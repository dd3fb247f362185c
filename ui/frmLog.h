#pragma once

#include <QDialog>

// Placeholder until the window is built; its constructor signature stays.
class frmLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmLog(QWidget *owner = nullptr);
};
