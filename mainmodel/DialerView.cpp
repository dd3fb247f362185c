/*
 * Turns the dialer's signals into text for Label13: status ids are loaded from the string table,
 * while modem replies go through unchanged.
 */
#include "mainmodel/DialerView.h"

#include "common/StringTable.h"
#include "dialer/Dialer.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"

DialerView::DialerView(ControlModel &controls, const Dialer &dialer, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    connect(&dialer, &Dialer::statusShown, this, &DialerView::showStatus);
    connect(&dialer, &Dialer::modemReplyShown, this, &DialerView::show);
}

void DialerView::showStatus(TextId text, std::optional<int> attempt)
{
    QString line = LoadText(text);
    // Tests presence, not value: an attempt number of 0 is appended too.
    if (attempt)
        line += QString::number(*attempt);
    show(line);
}

void DialerView::show(const QString &text)
{
    m_controls.setText(MainControl::Label13, text);
}
