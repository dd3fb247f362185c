#pragma once

#include "common/Colours.h"
#include "mainmodel/ControlName.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>

// What a named control of a window shows: its text (caption), text colour,
// visibility, whether it can be chosen (a menu entry) and tooltip.
struct ControlState
{
    QString text;
    ColourValue colour = 0;
    bool hasColour = false;
    bool visible = true;
    bool enabled = true;
    QString toolTip;

    friend bool operator==(const ControlState &, const ControlState &) = default;
};

// Raises textChanged when one control's text really changes. Handlers connect
// to the control they care about, in the order they must run.
class ControlTextSignal : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void textChanged();
};

// The named controls of a window. The logic writes here; the window renders it;
// tests and the status query read it. Only defined controls exist: writing an
// undefined name is a programming error (an assertion in debug builds, a
// warning in release builds) and changes nothing.
class ControlModel : public QObject
{
    Q_OBJECT
public:
    explicit ControlModel(QObject *parent = nullptr);
    ~ControlModel() override;

    // Sets a control's design state without raising textChanged; the window is
    // told to render it again.
    void define(const ControlName &name, const ControlState &design);
    bool contains(const ControlName &name) const;
    QList<ControlName> names() const; // in order of definition

    ControlState state(const ControlName &name) const;
    QString text(const ControlName &name) const;
    ColourValue colour(const ControlName &name) const;
    bool visible(const ControlName &name) const;
    bool enabled(const ControlName &name) const;
    QString toolTip(const ControlName &name) const;

    // textChanged is raised only when the text really changes.
    void setText(const ControlName &name, const QString &text);
    void setColour(const ControlName &name, ColourValue colour);
    void setVisible(const ControlName &name, bool visible);
    void setEnabled(const ControlName &name, bool enabled);
    void setToolTip(const ControlName &name, const QString &toolTip);

    // The text-change signal of one defined control.
    ControlTextSignal *textSignal(const ControlName &name);

    // A defined control's position, fixed for the model's life, so a writer that
    // touches the same controls at every reply looks each name up once; -1 when
    // the name is not defined.
    int indexOf(const ControlName &name) const;
    // As text() and setText() for the control at `index` (from indexOf()).
    const QString &textAt(int index) const;
    void setTextAt(int index, const QString &text);

signals:
    // Any property of the control changed; for rendering.
    void controlChanged(const QString &name);

private:
    struct Entry
    {
        ControlName name;
        ControlState state;
        ControlTextSignal *textSignal = nullptr; // a child of the model, made on first use
    };
    const Entry *find(const ControlName &name) const;
    Entry *writable(const ControlName &name);
    void setEntryText(Entry &e, const QString &text);

    // In order of definition; a deque so that an entry stays where it is while a
    // handler of its change defines another control.
    std::deque<Entry> m_entries;
    QHash<ControlName, int> m_index;
};
