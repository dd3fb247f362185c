#pragma once

#include "common/MessageBoxes.h"
#include "platform/JournalLine.h"
#include "records/RecordWrites.h"

#include <QString>

struct DesktopNotice;

// What a window would show, for a run with no display: one System.log record, which the echo
// repeats on standard error (the journal keeps it). Message boxes are answered at once with their
// default button, since nobody is there to press another.
class ServiceNotices final : public MessageBoxes
{
public:
    // Every System.log record on standard error too, so the journal holds what the log holds.
    static void echo(const QString &text, Priority priority, bool written);
    // Says once on standard error that System.log stops taking records, and once that it takes
    // them again.
    static void recordWritesChanged(const RecordWrites &writes, RecordWrites::File file);

    static void notice(const QString &text, Priority priority = Priority::Info);
    static void notice(const DesktopNotice &notice);

    using MessageBoxes::show;
    Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title,
                Answer defaultAnswer) override;
};
