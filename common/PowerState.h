#pragma once

#include "common/UpsReading.h"

#include <QMetaType>
#include <QObject>

// The four power states of the last decoded status reply.
struct PowerFlags
{
    bool mainsFailed = false; // bit 7
    bool batteryLow = false;  // bit 6
    bool bypass = false;      // bit 5
    bool upsFailed = false;   // bit 4

    // The four of a status reply's eight bits that say how the power stands.
    static constexpr PowerFlags of(const UpsStatusBits &bits)
    {
        return {bits.mainsFailed, bits.batteryLow, bits.bypass, bits.upsFailed};
    }

    friend bool operator==(const PowerFlags &, const PowerFlags &) = default;
};

// How mains, battery, bypass and the UPS stand, as the last decoded status reply said. Held
// through a lost link: a UPS last seen on battery is taken to be on battery still. The
// power-state step alone writes it; everything that acts on a power failure reads it here,
// never from a label.
class PowerState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const PowerFlags &flags() const { return m_flags; }

    // The power-state step, at every decoded status reply.
    void update(const PowerFlags &flags);

signals:
    // Every decoded status reply, after the flags are taken.
    void updated(const PowerFlags &flags);
    // The flags differ from the last ones.
    void changed(const PowerFlags &flags, const PowerFlags &before);

private:
    PowerFlags m_flags;
};

Q_DECLARE_METATYPE(PowerFlags)
