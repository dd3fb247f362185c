#include "ui/LabelAutoSize.h"

#include <QFontMetricsF>
#include <QLabel>

namespace {

// Texts of other shapes keep coming (messages, a language change): the sizes kept stay few.
constexpr qsizetype kMaxShapes = 64;

bool digitsShareOneAdvance(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char c = '1'; c <= '9'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) != zero)
            return false;
    }
    return true;
}

} // namespace

LabelAutoSize::LabelAutoSize(QLabel *label) : m_label(label) {}

// "12:47" and "09:30" both become "00:00"; characters other than 1 to 9 stay as they are.
QString LabelAutoSize::shapeOf(const QString &text) const
{
    QString shape = text;
    for (QChar &c : shape) {
        if (c >= u'1' && c <= u'9')
            c = u'0';
    }
    return shape;
}

QSize LabelAutoSize::measure() const
{
    // What adjustSize gives a label that no layout holds: its size hint, which a label
    // never makes smaller than its minimum size, so the last fixed size goes first.
    m_label->setMinimumSize(0, 0);
    m_label->ensurePolished();
    return m_label->sizeHint();
}

void LabelAutoSize::fit()
{
    if (!m_label)
        return;
    if (!m_fontKnown || m_font != m_label->font()) {
        m_fontKnown = true;
        m_font = m_label->font();
        m_uniformDigits = digitsShareOneAdvance(m_font);
        m_sizes.clear();
    }
    QSize size;
    if (!m_uniformDigits) {
        size = measure();
    } else {
        const QString shape = shapeOf(m_label->text());
        const auto known = m_sizes.constFind(shape);
        if (known != m_sizes.cend()) {
            size = *known;
        } else {
            size = measure();
            if (m_sizes.size() >= kMaxShapes)
                m_sizes.clear();
            m_sizes.insert(shape, size);
        }
    }
    // Fixed, not just resized: a label whose size cannot change asks its parent for no new
    // layout at each text change, which for the clock was one posted event every second.
    m_label->setFixedSize(size);
}
