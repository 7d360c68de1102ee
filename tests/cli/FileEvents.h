#pragma once

// What happens to files and folders, as the system tells it (POSIX, inotify), so that a test
// waits for the event that would come, up to a bound, instead of sleeping a while and then
// looking: a late event is still seen, and one that comes early ends the wait at once.

#include <chrono>
#include <cstdint>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace tolvane::test {

class FileEvents {
public:
    using Clock = std::chrono::steady_clock;

    FileEvents()
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
    }
    ~FileEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileEvents(const FileEvents &) = delete;
    FileEvents &operator=(const FileEvents &) = delete;

    // Watches `name`, a file or a folder (whose files' events come too), for the events of
    // `mask` (IN_CREATE, IN_MODIFY, ...); the watch's id, or -1 when it cannot be watched.
    int watch(const std::string &name, std::uint32_t mask)
    {
        return m_fd < 0 ? -1 : ::inotify_add_watch(m_fd, name.c_str(), mask);
    }

    // Waits until at least one event has come, or `deadline` has passed; true when one came.
    // Every event read is counted for its watch.
    bool waitUntil(Clock::time_point deadline)
    {
        for (;;) {
            if (readEvents())
                return true;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (m_fd < 0 || left.count() <= 0)
                return false;
            pollfd ready { m_fd, POLLIN, 0 };
            ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // The events counted so far for the watch `id`.
    int count(int id) const
    {
        const auto found = m_counts.find(id);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    // Reads what events there are, without waiting; true when there were any.
    bool readEvents()
    {
        bool any = false;
        alignas(inotify_event) char events[4096];
        ssize_t length = 0;
        while (m_fd >= 0 && (length = ::read(m_fd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                ++m_counts[event->wd];
                any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return any;
    }

    int m_fd;
    std::map<int, int> m_counts;
};

} // namespace tolvane::test
