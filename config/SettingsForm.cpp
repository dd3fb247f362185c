#include "config/SettingsForm.h"

#include <cstdint>

namespace {

constexpr int kDelayItems = 11;

// A hand-edited port number must not reach into the other group: the UPS
// record selects among OptCom(0..4) only, the modem record among OptCom(6..9).
void selectIn(int &option, int index, int first, int last)
{
    if (index >= first && index <= last)
        option = index;
}

int floorDiv(int value, int divisor)
{
    const int q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// A box takes 0 or 1; any other value leaves it as it was (unchecked at load).
// Returns what the box holds afterwards.
int setCheck(bool &box, int value)
{
    if (value == 0 || value == 1)
        box = value == 1;
    return box ? 1 : 0;
}

} // namespace

SettingsForm settingsFormFor(const SettingsRecord &record)
{
    using R = SettingsRecord;
    SettingsForm form;
    selectIn(form.upsOption, record[R::UpsPort], 0, 4);
    for (int i = 1; i <= 6; ++i)
        form.txt[i - 1] = QString::number(record.items[i]);
    const int delay = record[R::UpsOffDelay];
    if (delay >= 0 && delay < kDelayItems)
        form.cob = delay;
    selectIn(form.modemOption, 10 - record[R::ModemPort], 6, 9);

    // Each digit is taken from what the boxes before it really hold.
    const int dial = record[R::DialOptions];
    const int hundreds = setCheck(form.check1[0], floorDiv(dial, 100));
    const int tens = setCheck(form.check1[1], floorDiv(dial - 100 * hundreds, 10));
    setCheck(form.check1[2], dial - 100 * hundreds - 10 * tens);

    form.txtPhone = record.PhoneNumber;
    // Any language but 0 runs the program in Chinese; the list says so.
    form.cobLanguege = record[R::Language] != 0 ? 1 : 0;
    return form;
}
