#pragma once

#include "upslink/LinkState.h"

#include <QObject>

class MainState;

// Draws the link on the main window: the link indicator from the link's state, the port line
// from its source, and what a lost link leaves of the readings.
class LinkView : public QObject
{
    Q_OBJECT
public:
    LinkView(MainState &state, const LinkState &link, QObject *parent = nullptr);

    // The loss steps' part of the window: the information texts unknown, the power-state
    // texts empty (their colours stay, so the warning line keeps the last known state), the
    // needles at rest with their value texts at "0", and the status line "Ready".
    void showLinkLost();
    // The port line again in the current language, after a change of language that the
    // settings dialog did not write it for: the NUT server followed, or the COM port open.
    void showPortLine();

private:
    void showIndicator(LinkState::Link link);
    void linkChanged(LinkState::Link now, LinkState::Link before);
    void showSource(const LinkSource &source);

    MainState &m_state;
    const LinkState &m_link;
};
