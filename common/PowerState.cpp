/*
 * Stores the newest flags and announces them, then announces a difference if there is one.
 */
#include "common/PowerState.h"

void PowerState::update(const PowerFlags &flags)
{
    // Stored before either signal, so a slot that calls flags() sees the new state.
    const PowerFlags before = std::exchange(m_flags, flags);
    emit updated(m_flags);
    if (before != m_flags)
        emit changed(m_flags, before);
}
