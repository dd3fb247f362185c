/*
 * Widgets and menu actions are tied to controls of the model by name, and each change the model
 * signals is copied to whatever is tied to that name. Binding renders at once, so a target starts
 * out with the model's state; later changes come through render(), which looks the name up and
 * takes the widget path, the action path or both. The shared state is the table of entries, one
 * per name, which also remembers what the widget was last given.
 */
#include "ui/ControlBinder.h"

#include "mainmodel/ControlModel.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

namespace {

const char kDesignDisabled[] = "kestrelDesignDisabled";

QColor toQColor(ColourValue c)
{
    return QColor(colourRedPart(c), colourGreenPart(c), colourBluePart(c));
}

// Texts come from the UPS line and from files: never read them as markup.
QLabel *plainLabel(QWidget *parent, const QFont &font)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

} // namespace

ControlBinder::ControlBinder(ControlModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &ControlModel::controlChanged, this, &ControlBinder::render);
}

// An unknown name gets a default entry from the hash's operator[], so the name is filled in at
// each call. The returned reference holds only until another name is inserted, which may move the
// entries.
ControlBinder::Binding &ControlBinder::binding(const ControlName &name)
{
    Binding &b = m_bindings[name.toString()];
    b.name = name;
    return b;
}

void ControlBinder::bind(QWidget *widget, const ControlName &name)
{
    Q_ASSERT(m_model.contains(name));
    widget->setObjectName(name.toString());
    Binding &b = binding(name);
    b.widget = widget;
    // Forces a full render. If the name was bound before, the entry still holds what the earlier
    // widget was given, and comparing with that would leave the new widget partly unset.
    b.rendered = false;
    renderWidget(b);
}

void ControlBinder::bind(QAction *action, const ControlName &name)
{
    Q_ASSERT(m_model.contains(name));
    action->setObjectName(name.toString());
    Binding &b = binding(name);
    b.action = action;
    renderAction(b);
}

void ControlBinder::bind(QMenu *menu, const ControlName &name)
{
    menu->setObjectName(name.toString());
    bind(menu->menuAction(), name);
}

void ControlBinder::markDesignDisabled(QAction *action)
{
    // The mark stays on the action itself, where renderAction reads it at each render;
    // setEnabled(false) alone would last only until the model's next change.
    action->setProperty(kDesignDisabled, true);
    action->setEnabled(false);
}

QLabel *ControlBinder::label(QWidget *parent, const ControlName &name, const QRect &rect,
                             const QFont &font)
{
    QLabel *l = plainLabel(parent, font);
    l->setGeometry(rect);
    bind(l, name);
    return l;
}

QLabel *ControlBinder::autoSizeLabel(QWidget *parent, const ControlName &name,
                                     const QPoint &topLeft, const QFont &font)
{
    QLabel *l = plainLabel(parent, font);
    l->move(topLeft);
    Binding &b = binding(name);
    // Set before bind(), whose first render already fits the label to its text. bind() finds this
    // same entry by name and leaves both fields as they are.
    b.autoSize = LabelAutoSize(l);
    b.autoSized = true;
    bind(l, name);
    return l;
}

QList<ControlName> ControlBinder::boundNames() const
{
    QList<ControlName> names;
    // A name with both a widget and an action is listed twice, one whose targets are destroyed not
    // at all, and the order is the hash's.
    for (const Binding &b : m_bindings) {
        if (b.widget)
            names.append(b.name);
        if (b.action)
            names.append(b.name);
    }
    return names;
}

void ControlBinder::render(const QString &name)
{
    const auto it = m_bindings.find(name);
    if (it == m_bindings.end())
        return;
    if (it->widget)
        renderWidget(*it);
    if (it->action)
        renderAction(*it);
}

void ControlBinder::renderWidget(Binding &b)
{
    QWidget *widget = b.widget;
    const ControlState s = m_model.state(b.name);
    const bool all = !b.rendered;
    if (all || s.text != b.shown.text) {
        if (auto *l = qobject_cast<QLabel *>(widget)) {
            l->setText(s.text);
            if (b.autoSized)
                b.autoSize.fit();
        } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
            g->setTitle(s.text);
        }
    }
    // Without a colour of its own the widget keeps the one it has.
    if (s.hasColour && (all || !b.shown.hasColour || s.colour != b.shown.colour)) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, toQColor(s.colour));
        widget->setPalette(p);
    }
    if (all || s.toolTip != b.shown.toolTip)
        widget->setToolTip(s.toolTip);
    // Only the widget's own flag: it may sit in a window that is not shown yet.
    if (all || s.visible != b.shown.visible)
        widget->setVisible(s.visible);
    b.shown = s;
    b.rendered = true;
}

void ControlBinder::renderAction(Binding &b)
{
    QAction *action = b.action;
    const ControlState s = m_model.state(b.name);
    // Nothing is compared here: b.shown belongs to the widget that may share the entry.
    action->setText(s.text);
    action->setVisible(s.visible);
    action->setEnabled(s.visible && s.enabled && !action->property(kDesignDisabled).toBool());
    action->setToolTip(s.toolTip);
}

QLabel *fixedLabel(QWidget *parent, const QString &objectName, const QString &text,
                   const QRect &rect, const QFont &font, const QColor &colour)
{
    QLabel *l = plainLabel(parent, font);
    l->setObjectName(objectName);
    l->setText(text);
    l->setGeometry(rect);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}
