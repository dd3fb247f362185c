/*
 * Gathers the UPS snapshot, link, source and shutdown phase into one state; a change in any of
 * them runs the same full re-read and emits the result.
 */
#include "app/IntegrationStateFeed.h"

#include "app/MainController.h"
#include "app/UpsSnapshotFollow.h"

IntegrationStateFeed::IntegrationStateFeed(MainController &controller, const QString &upsName,
                                           QObject *parent)
    : QObject(parent), m_controller(controller),
      m_feed(controller.powerState(), controller.upsLink().linkState())
{
    // Set once here: handOn() leaves the name alone.
    m_state.upsName = upsName;
    followRun(m_feed, controller);
    connect(&m_feed, &UpsSnapshotFeed::changed, this, &IntegrationStateFeed::handOn);
    const LinkState &link = controller.upsLink().linkState();
    connect(&link, &LinkState::linkChanged, this, &IntegrationStateFeed::handOn);
    connect(&link, &LinkState::sourceChanged, this, &IntegrationStateFeed::handOn);
    connect(&controller.shutdownSequence(), &ShutdownSequence::phaseChanged, this,
            &IntegrationStateFeed::handOn);
    // Fills the state at construction; nobody can be connected to changed() yet, so a follower
    // reads state() for its first value.
    handOn();
}

void IntegrationStateFeed::handOn()
{
    const LinkState &link = m_controller.upsLink().linkState();
    m_state.ups = m_feed.snapshot();
    m_state.link = link.link();
    m_state.source = link.source();
    m_state.shutdown = m_controller.shutdownSequence().phase();
    // Emitted without comparing with the previous state, so followers may get equal states in a
    // row.
    emit changed(m_state);
}
