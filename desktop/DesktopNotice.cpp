#include "desktop/DesktopNotice.h"

#include "desktop/DesktopTexts.h"

using DesktopTexts::Id;
using DesktopTexts::text;

DesktopNotice DesktopNotice::make(Kind kind, int seconds)
{
    DesktopNotice n;
    switch (kind) {
    case Kind::MainsFailed:
        n = {kind, Urgency::Critical, text(Id::OnBattery), text(Id::MainsFailedBody)};
        break;
    case Kind::MainsBack:
        n = {kind, Urgency::Normal, text(Id::MainsBackTitle), text(Id::MainsBackBody)};
        break;
    case Kind::BatteryLow:
        n = {kind, Urgency::Critical, text(Id::BatteryLow), text(Id::BatteryLowBody)};
        break;
    case Kind::UpsFault:
        n = {kind, Urgency::Critical, text(Id::UpsFault), text(Id::UpsFaultBody)};
        break;
    case Kind::LinkLost:
        n = {kind, Urgency::Critical, text(Id::LinkLost), text(Id::LinkLostBody)};
        break;
    case Kind::LinkBack:
        n = {kind, Urgency::Normal, text(Id::LinkBackTitle), text(Id::LinkBackBody)};
        break;
    case Kind::CountdownStarted:
        n = {kind, Urgency::Critical, text(Id::CountdownTitle),
             text(Id::CountdownBody).arg(seconds)};
        break;
    case Kind::ShutdownStarted:
        n = {kind, Urgency::Critical, text(Id::ShutdownTitle), text(Id::ShutdownBody).arg(seconds)};
        break;
    }
    return n;
}
