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
    virtual Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title) = 0;
};

// The installed implementation; until one is installed, every box answers Ok
// (or No for a question) without showing anything.
MessageBoxes &messageBoxes();
void setMessageBoxes(MessageBoxes *boxes);
