/*
 * Takes the place of the program's message boxes from construction to destruction. A call to
 * show() stores its arguments first, then hands back the oldest queued answer without waiting for
 * anyone.
 */
#pragma once

#include "common/MessageBoxes.h"

#include <QList>

// Records every box the logic shows and answers from a queue ("next answer").
class FakeMessageBoxes final : public MessageBoxes
{
public:
    struct Shown
    {
        Icon icon;
        Buttons buttons;
        QString text;
        QString title;
        Answer defaultAnswer;
    };

    FakeMessageBoxes() { setMessageBoxes(this); }
    ~FakeMessageBoxes() override { setMessageBoxes(nullptr); }

    using MessageBoxes::show;
    Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title,
                Answer defaultAnswer) override
    {
        shown.append({icon, buttons, text, title, defaultAnswer});
        if (!answers.isEmpty())
            return answers.takeFirst();
        // With the queue empty, a YesNo box gets No and others get Ok; defaultAnswer is only
        // recorded.
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }

    QList<Shown> shown;
    QList<Answer> answers;
};
