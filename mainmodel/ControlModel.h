#pragma once

#include "common/Colours.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// What a named control of a window shows: its text (caption), text colour,
// visibility and tooltip. The logic writes here; the window renders it; tests
// and the status query read it. Array elements are named like "Label2(0)".
struct ControlState
{
    QString text;
    ColourValue colour = 0;
    bool hasColour = false;
    bool visible = true;
    QString toolTip;
};

class ControlModel : public QObject
{
    Q_OBJECT
public:
    explicit ControlModel(QObject *parent = nullptr);

    // Sets a control's design state without emitting change signals.
    void define(const QString &name, const ControlState &design);
    bool contains(const QString &name) const;
    QStringList names() const; // in order of definition

    ControlState state(const QString &name) const;
    QString text(const QString &name) const;
    ColourValue colour(const QString &name) const;
    bool visible(const QString &name) const;
    QString toolTip(const QString &name) const;

    // An unknown name is defined on first write with default state.
    // textChanged is emitted only when the text really changes.
    void setText(const QString &name, const QString &text);
    void setColour(const QString &name, ColourValue colour);
    void setVisible(const QString &name, bool visible);
    void setToolTip(const QString &name, const QString &toolTip);

signals:
    void textChanged(const QString &name);
    // Any property changed; for rendering.
    void controlChanged(const QString &name);

private:
    ControlState &entry(const QString &name);

    QHash<QString, ControlState> m_controls;
    QStringList m_order;
};

// "Label2(3)"
QString arrayName(const char *array, int index);
