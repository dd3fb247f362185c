/*
 * Keeps the controls in a deque, with a hash from each name to its position. Entries are added but
 * never removed or moved, so positions and entry pointers stay good for the model's life. Readers
 * go through find() and get the defaults of ControlState for an unknown name; writers by name go
 * through writable(). Setters compare first, store, then signal, so writing the same value again
 * is silent and handlers read the new state.
 */
#include "mainmodel/ControlModel.h"

#include <QtGlobal>

ControlModel::ControlModel(QObject *parent) : QObject(parent) {}

ControlModel::~ControlModel() = default;

// Defining a known name again replaces its state but keeps its position and its text signal.
void ControlModel::define(const ControlName &name, const ControlState &design)
{
    Entry *e = nullptr;
    if (const auto it = m_index.constFind(name); it != m_index.cend()) {
        e = &m_entries[size_t(*it)];
    } else {
        // The size before the append is the new entry's position: the first control gets 0.
        m_index.insert(name, int(m_entries.size()));
        e = &m_entries.emplace_back(Entry{name, {}, nullptr});
    }
    // A new control whose design equals the default state is added without a signal.
    if (e->state == design)
        return;
    e->state = design;
    emit controlChanged(name.toString());
}

bool ControlModel::contains(const ControlName &name) const
{
    return m_index.contains(name);
}

QList<ControlName> ControlModel::names() const
{
    QList<ControlName> order;
    order.reserve(qsizetype(m_entries.size()));
    for (const Entry &e : m_entries)
        order.append(e.name);
    return order;
}

const ControlModel::Entry *ControlModel::find(const ControlName &name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.cend() ? nullptr : &m_entries[size_t(*it)];
}

ControlState ControlModel::state(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state : ControlState{};
}

QString ControlModel::text(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state.text : QString();
}

ColourValue ControlModel::colour(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state.colour : ControlState{}.colour;
}

bool ControlModel::visible(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state.visible : ControlState{}.visible;
}

bool ControlModel::enabled(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state.enabled : ControlState{}.enabled;
}

QString ControlModel::toolTip(const ControlName &name) const
{
    const Entry *e = find(name);
    return e ? e->state.toolTip : QString();
}

ControlModel::Entry *ControlModel::writable(const ControlName &name)
{
    // The cast is sound because this method is not const and so neither are the entries; it lets
    // both lookups share find().
    if (const Entry *e = find(name))
        return const_cast<Entry *>(e);
    Q_ASSERT_X(false, "ControlModel",
               qPrintable(name.toString() + QLatin1String(" is not defined")));
    qWarning("ControlModel: write to the undefined control %s ignored",
             qPrintable(name.toString()));
    return nullptr;
}

// Shared by setText() and setTextAt(). controlChanged goes out before textChanged, and a handler
// that writes the same text back stops at the comparison.
void ControlModel::setEntryText(Entry &e, const QString &text)
{
    if (e.state.text == text)
        return;
    e.state.text = text;
    emit controlChanged(e.name.toString());
    if (e.textSignal)
        emit e.textSignal->textChanged();
}

void ControlModel::setText(const ControlName &name, const QString &text)
{
    if (Entry *e = writable(name))
        setEntryText(*e, text);
}

int ControlModel::indexOf(const ControlName &name) const
{
    return m_index.value(name, -1);
}

const QString &ControlModel::textAt(int index) const
{
    // The index must come from indexOf() and not be -1; this is checked only where assertions are
    // compiled in.
    Q_ASSERT(index >= 0 && size_t(index) < m_entries.size());
    return m_entries[size_t(index)].state.text;
}

void ControlModel::setTextAt(int index, const QString &text)
{
    Q_ASSERT(index >= 0 && size_t(index) < m_entries.size());
    setEntryText(m_entries[size_t(index)], text);
}

void ControlModel::setColour(const ControlName &name, ColourValue colour)
{
    Entry *e = writable(name);
    // hasColour makes the first write count even when the value matches the default: setting 0 on
    // a control without a colour still stores it and signals.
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

void ControlModel::setEnabled(const ControlName &name, bool enabled)
{
    Entry *e = writable(name);
    if (!e || e->state.enabled == enabled)
        return;
    e->state.enabled = enabled;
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
    // Later calls return the same object, so handlers share one signal. The model is its parent
    // and deletes it; callers must not.
    if (!e->textSignal)
        e->textSignal = new ControlTextSignal(this);
    return e->textSignal;
}
