/*
 * Feeds three link signals into the model held by MainState: one sets the indicator, one clears
 * the warning lines, one writes the port line. The loss display and the rewriting of the port line
 * are called from outside instead. The view keeps no link state of its own, so showPortLine reads
 * the source again from the link object.
 */
#include "mainmodel/LinkView.h"

#include "common/Colours.h"
#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

namespace {

namespace C = MainControl;

// A fixed word in every language, the same one the design gives the Label7 texts.
const QString kUnknown = QStringLiteral("UnKnown");
const QString kZero = QStringLiteral("0");

} // namespace

LinkView::LinkView(MainState &state, const LinkState &link, QObject *parent)
    : QObject(parent), m_state(state), m_link(link)
{
    connect(&link, &LinkState::linkUpdated, this, &LinkView::showIndicator);
    connect(&link, &LinkState::linkChanged, this, &LinkView::linkChanged);
    connect(&link, &LinkState::sourceChanged, this, &LinkView::showSource);
}

void LinkView::showIndicator(LinkState::Link link)
{
    ControlModel &c = m_state.controls;
    switch (link) {
    case LinkState::Link::Searching:
        break; // the design, and the captions, show it
    case LinkState::Link::Connected:
        c.setText(C::lblConnect, LoadText(TextId::Conn));
        c.setColour(C::lblConnect, ColourBlue);
        break;
    case LinkState::Link::Lost:
        c.setText(C::lblConnect, LoadText(TextId::NoConn));
        c.setColour(C::lblConnect, ColourRed);
        break;
    }
}

void LinkView::linkChanged(LinkState::Link, LinkState::Link before)
{
    // A link found after a loss or at start clears both warning lines; the next poll shows
    // line 1 again if the state still calls for it.
    if (before != LinkState::Link::Connected) {
        m_state.controls.setVisible(C::lblAlert[1], false);
        m_state.controls.setVisible(C::lblAlert[2], false);
    }
}

void LinkView::showLinkLost()
{
    ControlModel &c = m_state.controls;
    for (const ControlName &name : C::Label7)
        c.setText(name, kUnknown);
    for (const ControlName *name : {&C::lblAc, &C::lblBatt, &C::lblBattIn, &C::lblUps})
        c.setText(*name, QString());
    // Needle and text are separate: the needle goes to its scale's minimum while the text reads
    // "0". The text changes also carry the zeros to the bar labels, through MainState.
    for (int i = 0; i < Needles::Count; ++i) {
        m_state.needles.SetNeedle(i, Needles::restingValue(i));
        c.setText(C::Label2[i], kZero);
    }
    c.setText(C::Label13, LoadText(TextId::Ready));
}

void LinkView::showSource(const LinkSource &source)
{
    ControlModel &c = m_state.controls;
    switch (source.kind) {
    case LinkSource::Kind::NotOpened:
        break;
    case LinkSource::Kind::SerialPort:
        // COM numbers start at 1 and the index at 0, so COM3 gives 2; the other kinds leave the
        // index as it was.
        m_state.PortIndex = int16_t(source.comPort - 1);
        c.setText(C::Label14,
                  LoadText(TextId::UpsInstalledOnCom) + QString::number(source.comPort));
        break;
    case LinkSource::Kind::NutServer: {
        QString installedOn = LoadText(TextId::UpsInstalledOnCom);
        // The text is worded for a COM number: a trailing "com", in upper or lower case, is cut
        // off so that the server's name does not follow it. A text with another ending is used
        // whole.
        if (installedOn.endsWith(QLatin1String("com"), Qt::CaseInsensitive))
            installedOn.chop(3);
        c.setText(C::Label14, installedOn + source.nutName);
        break;
    }
    case LinkSource::Kind::NoPortUsable:
        c.setText(C::Label14, LoadText(TextId::ComPortInvalid));
        break;
    case LinkSource::Kind::PortNotUsable:
        c.setText(C::Label14, LoadText(TextId::PortInvalid));
        break;
    }
}

void LinkView::showPortLine()
{
    // A port that did not open keeps the line that says so.
    const LinkSource &source = m_link.source();
    if (source.kind == LinkSource::Kind::SerialPort || source.kind == LinkSource::Kind::NutServer)
        showSource(source);
}
