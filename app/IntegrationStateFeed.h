#pragma once

#include "integrations/IntegrationState.h"
#include "netserver/UpsSnapshotFeed.h"

#include <QObject>
#include <QString>

class MainController;

// The run as the integrations tell it, kept up to date from the typed state: the UPS as the
// network server shows it, the link, the shutdown phase. Each change is handed on whole.
class IntegrationStateFeed : public QObject
{
    Q_OBJECT
public:
    IntegrationStateFeed(MainController &controller, const QString &upsName,
                         QObject *parent = nullptr);

    const IntegrationState &state() const { return m_state; }

signals:
    void changed(const IntegrationState &state);

private:
    void handOn();

    MainController &m_controller;
    UpsSnapshotFeed m_feed;
    IntegrationState m_state;
};
