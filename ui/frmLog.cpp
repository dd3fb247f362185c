#include "ui/frmLog.h"

frmLog::frmLog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLog"));
}
