#pragma once

// Watches a folder for the fresh file that a save writes before it renames it (".tolvane-"
// and 16 digits, or on Linux a file without a name, which inotify reports opened as "#" and its
// number), so that a test can act while the save is under way (POSIX, inotify).

#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace tolvane::test {

class SaveWatch {
public:
    explicit SaveWatch(const std::string &folder)
        : m_watch(::inotify_init1(IN_CLOEXEC))
    {
        m_ready = m_watch >= 0
            && ::inotify_add_watch(m_watch, folder.c_str(), IN_CREATE | IN_OPEN) >= 0;
    }
    ~SaveWatch()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    SaveWatch(const SaveWatch &) = delete;
    SaveWatch &operator=(const SaveWatch &) = delete;

    bool ready() const { return m_ready; }

    // Waits up to a minute for a save's fresh file to appear; true when one did.
    bool saveBegins() const
    {
        pollfd ready { m_watch, POLLIN, 0 };
        while (m_ready && ::poll(&ready, 1, 60000) == 1) {
            alignas(inotify_event) char events[4096];
            const ssize_t length = ::read(m_watch, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.rfind(".tolvane-", 0) == 0 || name.rfind('#', 0) == 0)
                    return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int m_watch;
    bool m_ready = false;
};

} // namespace tolvane::test
