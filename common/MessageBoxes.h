#pragma once

#include <QString>

// Modal message boxes as the logic asks for them. The windows install a real
// implementation; tests install one that answers from a queue.
class MessageBoxes
{
public:
    enum class Icon
    {
        None,
        Exclamation,
        Question,
        Information
    };
    enum class Buttons
    {
        Ok,
        YesNo
    };
    enum class Answer
    {
        Ok,
        Yes,
        No
    };

    virtual ~MessageBoxes() = default;
    // defaultAnswer: the button that Enter presses (Yes or No for a question, Ok otherwise).
    virtual Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title,
                        Answer defaultAnswer) = 0;
    // A question defaults to No: Enter must never be the answer that deletes or ends.
    Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title)
    {
        return show(icon, buttons, text, title,
                    buttons == Buttons::YesNo ? Answer::No : Answer::Ok);
    }
};

// The installed implementation; until one is installed, every box answers Ok
// (or No for a question) without showing anything.
MessageBoxes &messageBoxes();
void setMessageBoxes(MessageBoxes *boxes);
