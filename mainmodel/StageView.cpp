/*
 * Keeps the list of stages told to shut down and writes it to Label13, after the countdown's time
 * left when there is one. A write comes from a reported stage, at once, and from each countdown
 * tick while the list is not empty. The ticks also keep m_secondsLeft current, so that a stage
 * reported between two of them is shown with the time.
 */
#include "mainmodel/StageView.h"

#include "common/Module1.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/CountdownView.h"
#include "mainmodel/MainControlNames.h"
#include "power/Countdown.h"

namespace {

QString stagesText(const QStringList &stages)
{
    const QString names = stages.join(QStringLiteral(", "));
    if (module1().LanguageOffset == 0)
        return QStringLiteral("%1 %2: told to shut down")
            .arg(stages.size() == 1 ? QStringLiteral("Stage") : QStringLiteral("Stages"), names);
    return QStringLiteral("阶段%1：已通知关机").arg(names);
}

} // namespace

StageView::StageView(ControlModel &controls, const Countdown &countdown, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    connect(&countdown, &Countdown::timeLeftShown, this, [this](int seconds) {
        m_secondsLeft = seconds;
        if (!m_forced.isEmpty())
            show();
    });
    // Without this reset, a stage forced later would be shown behind the finished countdown's last
    // time.
    connect(&countdown, &Countdown::runningChanged, this, [this](bool running) {
        if (!running)
            m_secondsLeft.reset();
    });
}

void StageView::showForced(const QString &stage)
{
    // A stage reported twice is listed once, but the line is still written again.
    if (!m_forced.contains(stage))
        m_forced.append(stage);
    show();
}

void StageView::showCleared(const QString &stage)
{
    m_forced.removeAll(stage);
}

void StageView::show()
{
    const QString stages = stagesText(m_forced);
    m_controls.setText(MainControl::Label13, m_secondsLeft
                                                 ? CountdownView::timeLeftText(*m_secondsLeft) +
                                                       QStringLiteral(" · ") + stages
                                                 : stages);
}
