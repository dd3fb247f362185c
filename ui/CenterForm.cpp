#include "ui/CenterForm.h"

#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CenterForm(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;

    // Worked in single precision and in twips, like the positions themselves.
    const QSize frame = window->frameGeometry().size();
    const float screenW = float(screen->geometry().width() * kTwipsPerPixel);
    const float screenH = float(screen->geometry().height() * kTwipsPerPixel);
    const float winW = float(frame.width() * kTwipsPerPixel);
    const float winH = float(frame.height() * kTwipsPerPixel);
    const float left = (screenW - winW) / 2;
    const float top = (screenH - winH) / 2;
    window->move(screen->geometry().left() + int(left / kTwipsPerPixel),
                 screen->geometry().top() + int(top / kTwipsPerPixel));
}
