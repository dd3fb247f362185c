#pragma once

#include "power/CloserRecordFile.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// What the application closer did at the last shutdown: the windows it closed and,
// for the one selected, the files it saved. Each activation reads the record afresh.
// Deletes itself when closed.
class frmShutRec : public QDialog
{
    Q_OBJECT
public:
    explicit frmShutRec(QWidget *owner = nullptr, CloserRecordFile record = CloserRecordFile());

protected:
    bool event(QEvent *event) override;

private:
    void buildDesign();
    void formActivate();
    void List1_Click();
    void Command1_Click();

    CloserRecordFile m_record;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QListWidget *m_list1 = nullptr;
    QListWidget *m_list2 = nullptr;
    QListWidget *m_list3 = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
};
