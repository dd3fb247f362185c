#include "netserver/NetPoller.h"

#include <array>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Events taken per wake-up; more stay ready in the kernel for the next turn of the loop.
constexpr int Batch = 64;
constexpr quint32 ReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
constexpr quint32 WriteEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;

} // namespace

NetPoller::NetPoller(QObject *parent) : QObject(parent), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetPoller::dispatch);
}

NetPoller::~NetPoller()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

NetPoller::Key NetPoller::add(int descriptor, Handler handler)
{
    const Key key = m_nextKey++;
    Entry &e = m_entries[key];
    e.descriptor = descriptor;
    e.handler = std::move(handler);
    return key;
}

void NetPoller::setWatched(Key key, bool read, bool write)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || m_epoll < 0)
        return;
    Entry &e = *it;
    e.read = read;
    e.write = write;
    if (!read && !write) {
        if (e.inSet)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, e.descriptor, nullptr);
        e.inSet = false;
        return;
    }
    epoll_event ev{};
    ev.events = (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u);
    ev.data.u64 = key;
    if (::epoll_ctl(m_epoll, e.inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e.descriptor, &ev) == 0)
        e.inSet = true;
}

void NetPoller::remove(Key key)
{
    setWatched(key, false, false);
    m_entries.remove(key);
}

void NetPoller::dispatch()
{
    std::array<epoll_event, Batch> events;
    const int n = ::epoll_wait(m_epoll, events.data(), Batch, 0);
    for (int i = 0; i < n; ++i) {
        const Key key = events[i].data.u64;
        const quint32 got = events[i].events;
        // Each lookup again: a handler before may have removed or changed this one.
        if (got & ReadEvents)
            notify(key, Ready::Read);
        if (got & WriteEvents)
            notify(key, Ready::Write);
    }
}

void NetPoller::notify(Key key, Ready ready)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || !(ready == Ready::Read ? it->read : it->write))
        return;
    // Called through a copy: the handler may remove its own registration, which deletes the one
    // stored in the entry while it runs.
    const Handler handler = it->handler;
    handler(ready);
}
