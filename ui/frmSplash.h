#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;

// The start-up splash: banner, name, version and the legal warning, in English whatever
// the language. A key press, or a click on Frame1 clear of its labels and picture, closes
// it early; start-up goes on all the same. Deletes itself when closed.
class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    // Shows a new splash and returns once the window system has it on screen and it is
    // painted (at most a second later), so that it is seen while the start-up goes on.
    static QPointer<frmSplash> showSplash();
    // Closes the splash unless the user closed it already; harmless when called again.
    static void closeSplash(QPointer<frmSplash> &splash);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildDesign();

    QFrame *m_frame1 = nullptr;
};
