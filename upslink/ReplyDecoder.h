#pragma once

#include "upslink/UpsProtocol.h"

#include <QStringView>

class MainState;

// Turns a recognised reply into what the main window shows. A field that is not
// a number skips only the steps that use it: their value text and needle keep
// their previous state.
class ReplyDecoder
{
public:
    explicit ReplyDecoder(MainState &state);

    // The six value texts with their needles and the overload line, in the order
    // in which the bar view expects the texts to change. Nothing else.
    void applyStatus(QStringView reply);

    // The six UPS information texts.
    void applyInformation(const std::array<QString, UpsProtocol::InformationFieldCount> &fields);

private:
    void showValue(int index, const QString &text);

    MainState &m_state;
};
