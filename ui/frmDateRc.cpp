#include "ui/frmDateRc.h"

frmDateRc::frmDateRc(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDateRc"));
}
