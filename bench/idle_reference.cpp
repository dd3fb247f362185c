// The yardstick for the monitor's idle figures: a bare window with one label whose text
// changes each second, as the monitor's clock line does, and nothing else. Run beside the
// monitor by tools/bench.sh, so that both are measured under the same conditions; what the
// machine charges for waking up and repainting a label differs a lot from day to day.
#include "ui/MainFont.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(516, 440);
    auto *clock = new QLabel(&window);
    clock->setTextFormat(Qt::PlainText);
    clock->setFont(smallFont());
    clock->move(396, 414);
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, clock, [clock] {
        clock->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd H:mm:ss")));
        clock->adjustSize();
    });
    tick.start();
    window.show();
    return app.exec();
}
