#include "ui/ControlBinder.h"

#include "mainmodel/ControlModel.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

namespace {

const char kAutoSize[] = "kestrelAutoSize";
const char kDesignDisabled[] = "kestrelDesignDisabled";

QColor toQColor(ColourValue c)
{
    return QColor(colourRedPart(c), colourGreenPart(c), colourBluePart(c));
}

} // namespace

ControlBinder::ControlBinder(ControlModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &ControlModel::controlChanged, this, &ControlBinder::render);
}

void ControlBinder::bind(QWidget *widget)
{
    // Texts come from the UPS line and from files: markup in them must show as typed, not
    // turn into formatting or links to local files.
    if (auto *l = qobject_cast<QLabel *>(widget))
        l->setTextFormat(Qt::PlainText);
    const QString name = widget->objectName();
    m_widgets.insert(name, widget);
    if (m_model.contains(name))
        renderWidget(widget, name);
}

void ControlBinder::bind(QAction *action)
{
    const QString name = action->objectName();
    m_actions.insert(name, action);
    if (m_model.contains(name))
        renderAction(action, name);
}

void ControlBinder::bind(QMenu *menu)
{
    // A submenu's caption is its menu action's text in the menu bar.
    menu->menuAction()->setObjectName(menu->objectName());
    bind(menu->menuAction());
}

void ControlBinder::markDesignDisabled(QAction *action)
{
    action->setProperty(kDesignDisabled, true);
    action->setEnabled(false);
}

QLabel *ControlBinder::label(QWidget *parent, const QString &name, const QString &designText,
                             const QRect &rect, const QFont &font, const QColor &designColour)
{
    auto *l = new QLabel(designText, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setGeometry(rect);
    if (designColour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, designColour);
        l->setPalette(p);
    }
    bind(l);
    return l;
}

QLabel *ControlBinder::autoSizeLabel(QWidget *parent, const QString &name, const QPoint &topLeft,
                                     const QFont &font)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setProperty(kAutoSize, true);
    l->move(topLeft);
    l->adjustSize();
    bind(l);
    return l;
}

void ControlBinder::render(const QString &name)
{
    if (QWidget *w = m_widgets.value(name))
        renderWidget(w, name);
    if (QAction *a = m_actions.value(name))
        renderAction(a, name);
}

void ControlBinder::renderWidget(QWidget *widget, const QString &name)
{
    const ControlState s = m_model.state(name);
    if (auto *l = qobject_cast<QLabel *>(widget)) {
        l->setText(s.text);
        if (l->property(kAutoSize).toBool())
            l->adjustSize();
    } else if (auto *g = qobject_cast<QGroupBox *>(widget)) {
        g->setTitle(s.text);
    }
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
    const ControlState s = m_model.state(name);
    action->setText(s.text);
    action->setVisible(s.visible);
    action->setEnabled(s.visible && !action->property(kDesignDisabled).toBool());
}
