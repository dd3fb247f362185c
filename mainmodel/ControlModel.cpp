#include "mainmodel/ControlModel.h"

#include <QtGlobal>

ControlModel::ControlModel(QObject *parent) : QObject(parent) {}

ControlModel::~ControlModel() = default;

void ControlModel::define(const ControlName &name, const ControlState &design)
{
    auto it = m_controls.find(name);
    if (it == m_controls.end()) {
        m_order.append(name);
        it = m_controls.emplace(name);
    }
    if (it->state == design)
        return;
    it->state = design;
    emit controlChanged(name.toString());
}

bool ControlModel::contains(const ControlName &name) const
{
    return m_controls.contains(name);
}

QList<ControlName> ControlModel::names() const
{
    return m_order;
}

ControlState ControlModel::state(const ControlName &name) const
{
    const auto it = m_controls.constFind(name);
    return it == m_controls.cend() ? ControlState{} : it->state;
}

QString ControlModel::text(const ControlName &name) const
{
    return state(name).text;
}

ColourValue ControlModel::colour(const ControlName &name) const
{
    return state(name).colour;
}

bool ControlModel::visible(const ControlName &name) const
{
    return state(name).visible;
}

QString ControlModel::toolTip(const ControlName &name) const
{
    return state(name).toolTip;
}

ControlModel::Entry *ControlModel::writable(const ControlName &name)
{
    const auto it = m_controls.find(name);
    if (it != m_controls.end())
        return &*it;
    Q_ASSERT_X(false, "ControlModel",
               qPrintable(name.toString() + QLatin1String(" is not defined")));
    qWarning("ControlModel: write to the undefined control %s ignored",
             qPrintable(name.toString()));
    return nullptr;
}

void ControlModel::setText(const ControlName &name, const QString &text)
{
    Entry *e = writable(name);
    if (!e || e->state.text == text)
        return;
    e->state.text = text;
    emit controlChanged(name.toString());
    if (e->textSignal)
        emit e->textSignal->textChanged();
}

void ControlModel::setColour(const ControlName &name, ColourValue colour)
{
    Entry *e = writable(name);
    if (!e || (e->state.hasColour && e->state.colour == colour))
        return;
    e->state.colour = colour;
    e->state.hasColour = true;
    emit controlChanged(name.toString());
}

void ControlModel::setVisible(const ControlName &name, bool visible)
{
    Entry *e = writable(name);
    if (!e || e->state.visible == visible)
        return;
    e->state.visible = visible;
    emit controlChanged(name.toString());
}

void ControlModel::setToolTip(const ControlName &name, const QString &toolTip)
{
    Entry *e = writable(name);
    if (!e || e->state.toolTip == toolTip)
        return;
    e->state.toolTip = toolTip;
    emit controlChanged(name.toString());
}

ControlTextSignal *ControlModel::textSignal(const ControlName &name)
{
    Entry *e = writable(name);
    if (!e)
        return nullptr;
    if (!e->textSignal)
        e->textSignal = new ControlTextSignal(this);
    return e->textSignal;
}
