#pragma once

#include "integrations/IntegrationState.h"

#include <QObject>

class LinkState;
class ShutdownSequence;
class UpsSnapshotFeed;

// Keeps the integrations' state true: the UPS as the network server's feed has it, the link
// and its source, the shutdown phase. Each change is handed on whole as `changed`.
class IntegrationStateFeed : public QObject
{
    Q_OBJECT
public:
    IntegrationStateFeed(const UpsSnapshotFeed &ups, const LinkState &link,
                         const ShutdownSequence &shutdown, const QString &upsName,
                         QObject *parent = nullptr);

    const IntegrationState &state() const { return m_state; }

signals:
    void changed(const IntegrationState &state);

private:
    void handOn();

    const LinkState &m_link;
    const ShutdownSequence &m_shutdown;
    const UpsSnapshotFeed &m_ups;
    IntegrationState m_state;
};
