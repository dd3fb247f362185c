#pragma once

#include "mainmodel/ControlModel.h"
#include "mainmodel/ControlName.h"
#include "ui/LabelAutoSize.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QAction;
class QColor;
class QFont;
class QLabel;
class QMenu;
class QWidget;

// Keeps the main window's widgets and menu entries showing what the control model
// holds: text, text colour, visibility and tooltip of the control with the same
// name. Only controls of the model are bound; each gets its name as objectName. A widget
// is given only what changed since it was last rendered: a clock that ticks must not
// re-apply its tooltip, palette and visibility, nor a hidden control cost a lookup each.
class ControlBinder : public QObject
{
    Q_OBJECT
public:
    explicit ControlBinder(ControlModel &model, QObject *parent = nullptr);

    void bind(QWidget *widget, const ControlName &name);
    void bind(QAction *action, const ControlName &name);
    // A submenu's caption is its menu action's text in the menu bar.
    void bind(QMenu *menu, const ControlName &name);
    // A menu entry designed disabled stays disabled whatever the model says.
    static void markDesignDisabled(QAction *action);

    // A bound label at `rect` (pixels).
    QLabel *label(QWidget *parent, const ControlName &name, const QRect &rect, const QFont &font);
    // A bound label that sizes itself to its text, anchored at its top left corner.
    QLabel *autoSizeLabel(QWidget *parent, const ControlName &name, const QPoint &topLeft,
                          const QFont &font);

    // The names bound so far, widgets and menu entries alike.
    QList<ControlName> boundNames() const;
    ControlModel &model() const { return m_model; }

private:
    struct Binding
    {
        ControlName name{QString()};
        QPointer<QWidget> widget;
        QPointer<QAction> action;
        LabelAutoSize autoSize; // on a null label for the other controls: fits nothing
        bool autoSized = false;
        ControlState shown; // what the widget was last given
        bool rendered = false;
    };
    Binding &binding(const ControlName &name);
    void render(const QString &name);
    void renderWidget(Binding &b);
    void renderAction(Binding &b);

    ControlModel &m_model;
    QHash<QString, Binding> m_bindings;
};

// A label that only shows its design (a scale number, a unit): not part of the model.
QLabel *fixedLabel(QWidget *parent, const QString &objectName, const QString &text,
                   const QRect &rect, const QFont &font, const QColor &colour);
