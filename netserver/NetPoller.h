#pragma once

#include <QHash>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

// Watches the clients' descriptors through one epoll descriptor, which alone is on the event
// loop: a wake-up costs what is ready, not a poll of every connection. Level-triggered, as a
// QSocketNotifier is, and called from the event loop only.
class NetPoller : public QObject
{
    Q_OBJECT
public:
    enum class Ready
    {
        Read,  // bytes, the end of the connection or an error
        Write, // room to send, or an error
    };
    using Handler = std::function<void(Ready)>;
    using Key = quint64;

    explicit NetPoller(QObject *parent = nullptr);
    ~NetPoller() override;
    NetPoller(const NetPoller &) = delete;
    NetPoller &operator=(const NetPoller &) = delete;

    // False when the kernel gave no epoll descriptor: nothing can be watched then.
    bool isValid() const { return m_epoll >= 0; }
    // Registers descriptor, watched for nothing yet. The handler may remove any registration,
    // its own included.
    Key add(int descriptor, Handler handler);
    // What is watched; with neither, the descriptor leaves the epoll set, so that a hang-up,
    // which epoll reports whatever is asked, does not wake us while nobody listens.
    void setWatched(Key key, bool read, bool write);
    // Forgets the registration; done before the descriptor is closed or handed on.
    void remove(Key key);

private:
    struct Entry
    {
        int descriptor = -1;
        Handler handler;
        bool read = false;
        bool write = false;
        bool inSet = false;
    };
    void dispatch();
    void notify(Key key, Ready ready);

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<Key, Entry> m_entries;
    Key m_nextKey = 1;
};
