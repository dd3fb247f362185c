/*
 * Keeps one process-wide pointer to the current message boxes, never null because it falls back to
 * a silent object.
 */
#include "common/MessageBoxes.h"

namespace {

class SilentMessageBoxes final : public MessageBoxes
{
public:
    using MessageBoxes::show;
    Answer show(Icon, Buttons buttons, const QString &, const QString &, Answer) override
    {
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
};

SilentMessageBoxes g_silent;
MessageBoxes *g_current = &g_silent;

} // namespace

MessageBoxes &messageBoxes()
{
    return *g_current;
}

void setMessageBoxes(MessageBoxes *boxes)
{
    // Not owned: the object must outlive its installation.
    g_current = boxes ? boxes : &g_silent;
}
