#pragma once

#include <QString>
#include <QtGlobal>

// What the closer knows about one top-level window of the session.
struct TopLevelWindow
{
    enum class Kind
    {
        Normal,
        Desktop, // the desktop background of a file manager
        Dock     // panels and task bars
    };

    quint32 id = 0;
    qint64 pid = -1; // -1 when the window does not say
    QString title;
    QString className; // the instance part of WM_CLASS; empty when unset
    Kind kind = Kind::Normal;
    bool transient = false;     // a dialog that belongs to another window
    bool acceptsDelete = false; // lists WM_DELETE_WINDOW among its WM_PROTOCOLS
};
