#pragma once

#include "support/FakeClock.h"
#include "support/FakeSerialLine.h"
#include "support/FakeSleepClock.h"
#include "support/TempProgramFolder.h"

#include "common/PowerState.h"
#include "dialer/Dialer.h"
#include "power/Countdown.h"
#include "power/PowerStateDetector.h"

// The power-state step with what it drives: the countdown, a dialer on a closed modem line,
// and System.log and DateRec.rec in a program folder of its own, at a wall clock that stands.
struct PowerStepRig
{
    TempProgramFolder folder;
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    FakeSleepClock sleepClock;
    PowerState power;
    Countdown countdown{power};
    FakeSerialLine modem = FakeSerialLine::closedModemLine();
    Dialer dialer{power, modem};
    PowerStateDetector detector{power, countdown, dialer, sleepClock};
};
