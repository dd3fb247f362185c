#pragma once

#include <QString>
#include <QWidget>

// The control named `name` in `window` (its objectName), or nullptr with a warning that
// names what is missing, so a failed lookup says which control the test expected.
template <typename T = QWidget> T *control(const QWidget *window, const QString &name)
{
    T *w = window->findChild<T *>(name);
    if (!w)
        qWarning("no control named %s", qPrintable(name));
    return w;
}
