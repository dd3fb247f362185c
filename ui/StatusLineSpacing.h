#pragma once

#include <QObject>
#include <QPointer>

class QLabel;

// Keeps the status bar's port line clear of its neighbours. The three labels size themselves
// to their texts from fixed left edges, and a long port line ("The com port is invalidate!")
// would end a blank short of the clock: the port line then moves left, just far enough to
// leave a clear gap, but never onto the status line.
class StatusLineSpacing : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGap = 12; // pixels between two labels' texts

    StatusLineSpacing(QLabel *statusLine, QLabel *portLine, QLabel *clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QLabel> m_statusLine;
    QPointer<QLabel> m_portLine;
    QPointer<QLabel> m_clock;
    int m_portLineX;
};
