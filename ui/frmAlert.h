#pragma once

#include <QDialog>
#include <QPointer>

class AlertSource;
class QLabel;
class QPushButton;
class QTimer;

// The power-failure alert: how many seconds are left before the shutdown. Loads on
// construction (centred, seconds shown, texts of the current language) and deletes itself
// when closed. Its own Timer1 refreshes the seconds every second and closes the window once
// mains is back; closing it leaves the countdown running.
class frmAlert : public QDialog
{
    Q_OBJECT
public:
    // `source` must outlive the window.
    explicit frmAlert(const AlertSource &source, QWidget *owner = nullptr);

    // Shows the alert modeless, owned by `owner`. While `window` holds an open alert it is
    // only brought to the front; otherwise a new one is created and loaded into `window`.
    static frmAlert *showAlert(QPointer<frmAlert> &window, const AlertSource &source,
                               QWidget *owner);

    // One tick of Timer1.
    void Timer1_Timer();

private:
    void buildDesign();
    void showSeconds();

    const AlertSource &m_source;
    QLabel *m_image1 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_lblSecond = nullptr;
    QLabel *m_label3 = nullptr;
    QPushButton *m_command1 = nullptr;
    QTimer *m_timer1 = nullptr;
};
