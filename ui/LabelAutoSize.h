#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>

class QLabel;

// Sizes a label that fits itself to its text. Measuring a text is the dearest part of a
// label update (a full text layout), and the labels that size themselves show a clock or
// numbers, whose digits change far more often than their shape. When the font's digits all
// have one advance, texts that differ only in their digits have one size: it is measured
// once and reused.
class LabelAutoSize
{
public:
    explicit LabelAutoSize(QLabel *label = nullptr);

    // Sizes the label to its current text, as QWidget::adjustSize would, and fixes it there
    // until the next fit.
    void fit();

private:
    QString shapeOf(const QString &text) const;
    QSize measure() const;

    QPointer<QLabel> m_label;
    QFont m_font;
    bool m_fontKnown = false;
    bool m_uniformDigits = false;
    QHash<QString, QSize> m_sizes;
};
