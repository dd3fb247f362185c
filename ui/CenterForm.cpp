#include "ui/CenterForm.h"

#include "ui/Twips.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void CenterForm(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;

    // A window not shown yet has not applied its layout: settle its size first, or a
    // fixed-size window is centred with the size it had before and lands off centre.
    if (!window->isVisible()) {
        if (QLayout *layout = window->layout())
            layout->activate();
        else
            window->adjustSize();
    }
    // The outer size, frame included. Before the first show the frame is known only
    // from the platform window, which is made here for that.
    QSize frame = window->frameGeometry().size();
    if (!window->isVisible()) {
        window->winId();
        if (const QWindow *handle = window->windowHandle())
            frame = window->size().grownBy(handle->frameMargins());
    }

    // Worked in single precision and in twips, like the positions themselves.
    const float screenW = float(screen->geometry().width() * kTwipsPerPixel);
    const float screenH = float(screen->geometry().height() * kTwipsPerPixel);
    const float winW = float(frame.width() * kTwipsPerPixel);
    const float winH = float(frame.height() * kTwipsPerPixel);
    const float left = (screenW - winW) / 2;
    const float top = (screenH - winH) / 2;
    window->move(screen->geometry().left() + int(left / kTwipsPerPixel),
                 screen->geometry().top() + int(top / kTwipsPerPixel));
}
