/*
 * Recomputes the port line's x whenever one of the three labels is moved, resized, shown or
 * hidden. Each pass starts from the x the port line had at construction, so the labels must be in
 * their places before this object is made.
 */
#include "ui/StatusLineSpacing.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

StatusLineSpacing::StatusLineSpacing(QLabel *statusLine, QLabel *portLine, QLabel *clock)
    : QObject(portLine), m_statusLine(statusLine), m_portLine(portLine), m_clock(clock),
      m_portLineX(portLine->x())
{
    for (QLabel *l : {statusLine, portLine, clock})
        l->installEventFilter(this);
}

bool StatusLineSpacing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
        event->type() == QEvent::Show || event->type() == QEvent::Hide)
        place();
    return QObject::eventFilter(watched, event);
}

void StatusLineSpacing::place()
{
    if (!m_statusLine || !m_portLine || !m_clock)
        return;
    const auto hasText = [](const QLabel *l) {
        return l->isVisibleTo(l->parentWidget()) && !l->text().isEmpty();
    };
    int x = m_portLineX;
    // With the port line designed at 300 and 120 wide and the clock at 400, the limit is 400 - 12
    // - 120 = 268, so it moves to 268.
    if (hasText(m_clock))
        x = std::min(x, m_clock->x() - kGap - m_portLine->width());
    if (hasText(m_statusLine))
        x = std::max(x, m_statusLine->x() + m_statusLine->width() + kGap);
    // Whatever the status line's width, the port line does not go right of its original edge.
    x = std::min(x, m_portLineX);
    if (x != m_portLine->x())
        m_portLine->move(x, m_portLine->y()); // its Move event comes back here, and changes nothing
}
