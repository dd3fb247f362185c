#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class ControlModel;
class QAction;
class QFont;
class QLabel;
class QMenu;
class QWidget;

// Keeps the main window's widgets and menu entries showing what the control
// model holds: text, text colour, visibility and tooltip of the control with the
// same name. Controls the model does not know keep their design state until the
// logic first writes them.
class ControlBinder : public QObject
{
    Q_OBJECT
public:
    explicit ControlBinder(ControlModel &model, QObject *parent = nullptr);

    void bind(QWidget *widget);
    void bind(QAction *action);
    void bind(QMenu *menu);
    // A menu entry designed disabled stays disabled whatever the model says.
    static void markDesignDisabled(QAction *action);

    // A label with its design text at `rect` (pixels), named and bound.
    QLabel *label(QWidget *parent, const QString &name, const QString &designText,
                  const QRect &rect, const QFont &font, const QColor &designColour = QColor());
    // A label that sizes itself to its text, anchored at its top left corner.
    QLabel *autoSizeLabel(QWidget *parent, const QString &name, const QPoint &topLeft,
                          const QFont &font);

    ControlModel &model() const { return m_model; }

private:
    void render(const QString &name);
    void renderWidget(QWidget *widget, const QString &name);
    void renderAction(QAction *action, const QString &name);

    ControlModel &m_model;
    QHash<QString, QPointer<QWidget>> m_widgets;
    QHash<QString, QPointer<QAction>> m_actions;
};
