/*
 * Copies control state from the model to the widgets and actions registered under the same name.
 * Binding stores the object in a hash and renders it at once, so it starts out with the model's
 * current state; after that each controlChanged signal renders the named control again. The flow
 * is one way: nothing here writes to the model. The hashes hold guarded pointers, so a widget or
 * action deleted elsewhere reads as null and is skipped.
 */
#include "ui/ControlBinder.h"

#include "mainmodel/ControlModel.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

namespace {

// Name of the dynamic property that marks an action; it travels with the action, so no list is
// kept here.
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

// Binding a second widget to a name replaces the first, which then no longer follows the model.
// The assertion checks the name in debug builds only.
void ControlBinder::bind(QWidget *widget, const ControlName &name)
{
    Q_ASSERT(m_model.contains(name));
    widget->setObjectName(name.toString());
    m_widgets.insert(name.toString(), widget);
    renderWidget(widget, name.toString());
}

void ControlBinder::bind(QAction *action, const ControlName &name)
{
    Q_ASSERT(m_model.contains(name));
    action->setObjectName(name.toString());
    m_actions.insert(name.toString(), action);
    renderAction(action, name.toString());
}

void ControlBinder::bind(QMenu *menu, const ControlName &name)
{
    menu->setObjectName(name.toString());
    bind(menu->menuAction(), name);
}

// Works before or after binding: the entry is disabled at once, and renderAction reads the
// property on each later render.
void ControlBinder::markDesignDisabled(QAction *action)
{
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

// The auto-size entry must be stored before bind, since bind renders the label and the first fit
// looks it up there.
QLabel *ControlBinder::autoSizeLabel(QWidget *parent, const ControlName &name,
                                     const QPoint &topLeft, const QFont &font)
{
    QLabel *l = plainLabel(parent, font);
    l->move(topLeft);
    m_autoSized.insert(name.toString(), LabelAutoSize(l));
    bind(l, name);
    return l;
}

// The order is that of the hashes, so it is arbitrary. A name stays listed after its widget has
// been deleted.
QList<ControlName> ControlBinder::boundNames() const
{
    QList<ControlName> names;
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        names.append(ControlName(it.key()));
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        names.append(ControlName(it.key()));
    return names;
}

// Both hashes are tried because one name may have a widget and a menu entry. A name bound to
// neither is ignored.
void ControlBinder::render(const QString &name)
{
    if (QWidget *w = m_widgets.value(name))
        renderWidget(w, name);
    if (QAction *a = m_actions.value(name))
        renderAction(a, name);
}

void ControlBinder::renderWidget(QWidget *widget, const QString &name)
{
    const ControlState s = m_model.state(ControlName(name));
    if (auto *l = qobject_cast<QLabel *>(widget)) {
        l->setText(s.text);
        const auto autoSized = m_autoSized.find(name);
        // The fit follows setText because it depends on the new text.
        if (autoSized != m_autoSized.end())
            autoSized->fit();
    } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
        g->setTitle(s.text);
    }
    // A control without a colour keeps the palette it has at that moment.
    if (s.hasColour) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, toQColor(s.colour));
        widget->setPalette(p);
    }
    widget->setToolTip(s.toolTip);
    // Only the widget's own flag: it may sit in a window that is not shown yet.
    widget->setVisible(s.visible);
}

void ControlBinder::renderAction(QAction *action, const QString &name)
{
    const ControlState s = m_model.state(ControlName(name));
    action->setText(s.text);
    action->setVisible(s.visible);
    // A hidden entry is disabled too, so its shortcut cannot trigger it.
    action->setEnabled(s.visible && !action->property(kDesignDisabled).toBool());
}

QLabel *fixedLabel(QWidget *parent, const QString &objectName, const QString &text,
                   const QRect &rect, const QFont &font, const QColor &colour)
{
    QLabel *l = plainLabel(parent, font);
    l->setObjectName(objectName);
    l->setText(text);
    l->setGeometry(rect);
    // An invalid colour, as the bar view passes, leaves the inherited text colour in place.
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}
