#include "records/MappedFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mappings open at one time; past that a file is read instead of mapped.
constexpr int kGuards = 16;

// One open mapping as the SIGBUS handler sees it. Lock-free, since the handler may run
// between any two instructions of the thread that owns the mapping.
struct Guard
{
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0}; // 0 while the slot is being filled or emptied
    std::atomic<uintptr_t> end{0};
    std::atomic<uintptr_t> lost{0}; // the first address replaced by zeros, or end
};

std::array<Guard, kGuards> g_guards;
struct sigaction g_previous
{
};
uintptr_t g_page = 4096;

// Only a fault at an address in one of our mappings is ours: the file shrank under it. Map
// zeros over the mapping from the faulting page on and let the access run again; anything
// else goes to whoever handled SIGBUS before us.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR) {
        for (Guard &guard : g_guards) {
            const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
            const uintptr_t end = guard.end.load(std::memory_order_acquire);
            if (begin == 0 || address < begin || address >= end)
                continue;
            const uintptr_t from = address & ~(g_page - 1);
            void *zeros = ::mmap(reinterpret_cast<void *>(from), end - from, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED)
                break;
            uintptr_t lost = guard.lost.load(std::memory_order_relaxed);
            while (from < lost && !guard.lost.compare_exchange_weak(lost, from)) {
            }
            errno = savedErrno;
            return;
        }
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        // The default action: a fault meets it when the access runs again, a signal sent by
        // someone is sent anew.
        ::sigaction(SIGBUS, &g_previous, nullptr);
        if (info->si_code <= 0)
            ::raise(signal);
    }
    errno = savedErrno;
}

bool installHandler()
{
    static const bool installed = [] {
        g_page = uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action
        {
        };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previous) == 0;
    }();
    return installed;
}

int takeGuard(const char *map, qsizetype size)
{
    if (!installHandler())
        return -1;
    for (int i = 0; i < kGuards; ++i) {
        bool expected = false;
        if (!g_guards[size_t(i)].taken.compare_exchange_strong(expected, true))
            continue;
        Guard &guard = g_guards[size_t(i)];
        const auto begin = reinterpret_cast<uintptr_t>(map);
        guard.end.store(begin + uintptr_t(size), std::memory_order_relaxed);
        guard.lost.store(begin + uintptr_t(size), std::memory_order_relaxed);
        guard.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

void releaseGuard(int slot)
{
    Guard &guard = g_guards[size_t(slot)];
    guard.begin.store(0, std::memory_order_release);
    guard.end.store(0, std::memory_order_relaxed);
    guard.taken.store(false, std::memory_order_release);
}

} // namespace

MappedFile::~MappedFile()
{
    close();
}

void MappedFile::close()
{
    if (m_map) {
        // Out of the table first: the address range may be reused at once.
        releaseGuard(m_guard);
        ::munmap(const_cast<char *>(m_map), size_t(m_size));
    }
    m_map = nullptr;
    m_size = 0;
    m_guard = -1;
    m_copy = QByteArray();
}

RegularFile::Status MappedFile::open(const QString &path)
{
    close();
    RegularFile::Status status = RegularFile::Status::Ok;
    const int fd = RegularFile::open(path, O_RDONLY, 0, &status);
    if (fd < 0)
        return status;
    struct stat st
    {
    };
    const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0 &&
                       quint64(st.st_size) <= quint64(std::numeric_limits<qsizetype>::max());
    void *map = MAP_FAILED;
    if (sized) {
        // Faulted in as they are read (the kernel maps pages around each fault): faster
        // here than mapping them all in up front.
        map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (map != MAP_FAILED) {
        m_map = static_cast<const char *>(map);
        m_size = qsizetype(st.st_size);
        m_guard = takeGuard(m_map, m_size);
        if (m_guard >= 0)
            return RegularFile::Status::Ok;
        // Unguarded, a file cut short would end the process: read it instead.
        ::munmap(map, size_t(m_size));
        m_map = nullptr;
        m_size = 0;
    }
    // An empty file, or one whose size says nothing (a /proc file), or no mapping to be had.
    return RegularFile::read(path, &m_copy);
}

QByteArrayView MappedFile::bytes() const
{
    if (m_map)
        return QByteArrayView(m_map, m_size);
    return QByteArrayView(m_copy);
}

qsizetype MappedFile::lost() const
{
    if (!m_map)
        return m_copy.size();
    const uintptr_t lost = g_guards[size_t(m_guard)].lost.load(std::memory_order_acquire);
    return qsizetype(lost - reinterpret_cast<uintptr_t>(m_map));
}
