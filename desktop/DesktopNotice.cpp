/*
 * Builds a ready-to-show notice from its kind: title and body are looked up at once in the current
 * language, and each case fixes the urgency, slot and expiry. PowerNotices adjusts single fields
 * of the result before it passes the notice on.
 */
#include "desktop/DesktopNotice.h"

#include "desktop/DesktopTexts.h"

using DesktopTexts::Id;
using DesktopTexts::text;

DesktopNotice DesktopNotice::make(Kind kind)
{
    // Critical notices stay until withdrawn or closed; the good news passes by itself.
    const auto critical = [kind](Id titleId, Id bodyId, Slot into) {
        // The fields are filled in order of declaration; news is left out and stays false.
        return DesktopNotice{kind, Urgency::Critical, text(titleId), text(bodyId), into, 0};
    };
    const auto passing = [kind](Id titleId, Id bodyId, Slot into) {
        return DesktopNotice{kind, Urgency::Normal, text(titleId), text(bodyId), into, PassingMs};
    };
    switch (kind) {
    case Kind::MainsFailed:
        return critical(Id::OnBattery, Id::MainsFailedBody, Slot::Power);
    case Kind::MainsBack:
        return passing(Id::MainsBackTitle, Id::MainsBackBody, Slot::None);
    case Kind::BatteryLow:
        return critical(Id::BatteryLow, Id::BatteryLowBody, Slot::Power);
    case Kind::UpsFault:
        return critical(Id::UpsFault, Id::UpsFaultBody, Slot::Fault);
    case Kind::LinkLost:
        return critical(Id::LinkLost, Id::LinkLostBody, Slot::Link);
    case Kind::LinkBack:
        // Shares the link's slot, so it replaces the LinkLost notice in place and then expires
        // after 10000 ms.
        return passing(Id::LinkBackTitle, Id::LinkBackBody, Slot::Link);
    case Kind::ShutdownStarted:
        return critical(Id::ShutdownTitle, Id::ShutdownBody, Slot::Power);
    case Kind::ScheduledShutdown:
        return critical(Id::ScheduledTitle, Id::ScheduledBody, Slot::Power);
    case Kind::PowerOffRefused:
        // PowerNotices::updatePower puts the refusal's own text in place of this body.
        return critical(Id::PowerOffRefusedTitle, Id::ShutdownBody, Slot::Power);
    case Kind::Battery: // its texts are its source's: PowerNotices::battery
    case Kind::Withdrawn:
        break;
    }
    return withdrawn(Slot::None);
}

DesktopNotice DesktopNotice::withdrawn(Slot slot)
{
    DesktopNotice n;
    // The default kind is MainsFailed, so it has to be overwritten; title and body stay empty.
    n.kind = Kind::Withdrawn;
    n.slot = slot;
    return n;
}
