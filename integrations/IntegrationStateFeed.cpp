/*
 * Gathers the UPS snapshot, the link with its source and the shutdown phase into one state and
 * emits it whole whenever one of them signals a change. The sources are held by reference and must
 * outlive this object.
 */
#include "integrations/IntegrationStateFeed.h"

#include "netserver/UpsSnapshotFeed.h"
#include "power/ShutdownSequence.h"

IntegrationStateFeed::IntegrationStateFeed(const UpsSnapshotFeed &ups, const LinkState &link,
                                           const ShutdownSequence &shutdown, const QString &upsName,
                                           QObject *parent)
    : QObject(parent), m_link(link), m_shutdown(shutdown), m_ups(ups)
{
    m_state.upsName = upsName;
    connect(&ups, &UpsSnapshotFeed::changed, this, &IntegrationStateFeed::handOn);
    connect(&link, &LinkState::linkChanged, this, &IntegrationStateFeed::handOn);
    connect(&link, &LinkState::sourceChanged, this, &IntegrationStateFeed::handOn);
    connect(&shutdown, &ShutdownSequence::phaseChanged, this, &IntegrationStateFeed::handOn);
    // Filled without a signal, as nobody can be connected yet; a new user reads state() first.
    m_state.ups = ups.snapshot();
    m_state.link = link.link();
    m_state.source = link.source();
    m_state.shutdown = shutdown.phase();
}

void IntegrationStateFeed::handOn()
{
    // Everything is read again whichever source signalled, so each must hold its new value before
    // it emits.
    m_state.ups = m_ups.snapshot();
    m_state.link = m_link.link();
    m_state.source = m_link.source();
    m_state.shutdown = m_shutdown.phase();
    emit changed(m_state);
}
