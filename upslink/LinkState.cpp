#include "upslink/LinkState.h"

#include <utility>

void LinkState::setLink(Link link)
{
    const Link before = std::exchange(m_link, link);
    emit linkUpdated(m_link);
    if (before != m_link)
        emit linkChanged(m_link, before);
}

void LinkState::setSource(const LinkSource &source)
{
    // Raised even when unchanged: a window reloaded on the same port shows its line again.
    m_source = source;
    emit sourceChanged(m_source);
}

void LinkState::reset()
{
    m_link = Link::Searching;
    m_source = LinkSource{};
}
