#pragma once

#include <QDialog>

class LogListModel;
class QListView;
class QPushButton;

// The event-log viewer: lists System.log as it was when the window opened,
// oldest first, opens at the newest, and can delete it. Loads on construction and deletes itself
// when closed, so each opening reads the file afresh.
class frmLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmLog(QWidget *owner = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void cmdClearClick();

    LogListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_followEnd = true;
};
