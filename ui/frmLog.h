#pragma once

#include <QDialog>

class LogListModel;
class QListView;
class QPushButton;

// The event-log viewer: lists System.log as it was when the window opened,
// oldest first, and can delete it. Loads on construction and deletes itself
// when closed, so each opening reads the file afresh.
class frmLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmLog(QWidget *owner = nullptr);

private:
    void cmdClearClick();

    LogListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
};
