#pragma once

#include <QDialog>

// Placeholder until the window is built; its constructor signature stays.
class frmDateRc : public QDialog
{
    Q_OBJECT
public:
    explicit frmDateRc(QWidget *owner = nullptr);
};
