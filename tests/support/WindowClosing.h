#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

// Shows `window`, closes it with Esc or its cmdCancel button, and tells whether
// it went away: hidden and, once deferred deletes have run, destroyed.
inline bool closesAndGoes(QWidget *shown, bool byEscape)
{
    QPointer<QWidget> window = shown;
    window->show();
    if (byEscape)
        QTest::keyClick(window, Qt::Key_Escape);
    else
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdCancel")),
                          Qt::LeftButton);
    if (!window || window->isVisible())
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}
