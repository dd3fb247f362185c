#pragma once

#include "common/UpsReading.h"
#include "upslink/UpsProtocol.h"

#include <QStringView>

class MainState;

// Turns a recognised reply into a reading, and a reading into what the main window
// shows. A field that is not a number leaves its value out of the reading, which skips
// only the steps that use it: their value text and needle keep their previous state.
class ReplyDecoder
{
public:
    explicit ReplyDecoder(MainState &state);

    static UpsReading readStatus(QStringView reply);
    static UpsReading
    readInformation(const std::array<QString, UpsProtocol::InformationFieldCount> &fields);

    // The six value texts with their needles and the overload line, in the order in
    // which the bar view expects the texts to change. Nothing else.
    void showStatus(const UpsReading &reading);

    // The six UPS information texts.
    void showInformation(const UpsInformation &information);

    // Battery charge in percent from the volts per cell: 1.72 V is empty, 2.27 V full,
    // linear between.
    static int16_t chargeFromCellVoltage(float cell);

private:
    void showValue(int index, const QString &text);

    MainState &m_state;
};
