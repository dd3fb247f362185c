#pragma once

#include "common/MessageBoxes.h"

#include <QString>

struct DesktopNotice;

// What a window would show, for a run with no display: one System.log record and one line on
// standard error (which the journal keeps). Message boxes are answered at once with their
// default button, since nobody is there to press another.
class ServiceNotices final : public MessageBoxes
{
public:
    static void notice(const QString &text);
    static void notice(const DesktopNotice &notice);

    using MessageBoxes::show;
    Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title,
                Answer defaultAnswer) override;
};
