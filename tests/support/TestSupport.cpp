// Fakes are header-only; this file gives the support library a translation unit.
#include "FakeClock.h"
#include "FakeMessageBoxes.h"
#include "FakeSerialLine.h"
