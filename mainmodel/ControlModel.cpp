#include "mainmodel/ControlModel.h"

ControlModel::ControlModel(QObject *parent) : QObject(parent) {}

void ControlModel::define(const QString &name, const ControlState &design)
{
    if (!m_controls.contains(name))
        m_order.append(name);
    m_controls.insert(name, design);
}

bool ControlModel::contains(const QString &name) const
{
    return m_controls.contains(name);
}

QStringList ControlModel::names() const
{
    return m_order;
}

ControlState ControlModel::state(const QString &name) const
{
    return m_controls.value(name);
}

QString ControlModel::text(const QString &name) const
{
    return m_controls.value(name).text;
}

ColourValue ControlModel::colour(const QString &name) const
{
    return m_controls.value(name).colour;
}

bool ControlModel::visible(const QString &name) const
{
    auto it = m_controls.constFind(name);
    return it == m_controls.cend() ? true : it->visible;
}

QString ControlModel::toolTip(const QString &name) const
{
    return m_controls.value(name).toolTip;
}

ControlState &ControlModel::entry(const QString &name)
{
    auto it = m_controls.find(name);
    if (it == m_controls.end()) {
        m_order.append(name);
        it = m_controls.insert(name, ControlState{});
    }
    return *it;
}

void ControlModel::setText(const QString &name, const QString &text)
{
    ControlState &c = entry(name);
    if (c.text == text)
        return;
    c.text = text;
    emit controlChanged(name);
    emit textChanged(name);
}

void ControlModel::setColour(const QString &name, ColourValue colour)
{
    ControlState &c = entry(name);
    if (c.hasColour && c.colour == colour)
        return;
    c.colour = colour;
    c.hasColour = true;
    emit controlChanged(name);
}

void ControlModel::setVisible(const QString &name, bool visible)
{
    ControlState &c = entry(name);
    if (c.visible == visible)
        return;
    c.visible = visible;
    emit controlChanged(name);
}

void ControlModel::setToolTip(const QString &name, const QString &toolTip)
{
    ControlState &c = entry(name);
    if (c.toolTip == toolTip)
        return;
    c.toolTip = toolTip;
    emit controlChanged(name);
}

QString arrayName(const char *array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}
