#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: banner, name, version, copyright and the legal warning in the current
// language. Loads on construction (centred, texts set) and deletes itself when closed.
// A right-button press on its own background with Shift, Ctrl and Alt held shows the
// credit box.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildDesign();
    void showCredits();

    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_label3 = nullptr;
    QLabel *m_label4 = nullptr;
    QPushButton *m_command1 = nullptr;
};

// The window of the mnuAbout entry, for frmMain::registerOwnedWindow.
QWidget *createAboutWindow(QWidget *owner);
