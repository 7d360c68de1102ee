#include "RunLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

    // About a second, then the caller learns that the run waits.
    constexpr std::chrono::milliseconds quietWait { 1000 };
    constexpr std::chrono::milliseconds longestPause { 16 };

} // namespace

RunLock::RunLock(const std::string &folder, const std::function<void()> &waiting)
{
    // The folder itself is locked, so no lock file is left beside the program. Read-only is
    // enough for flock, so a folder that cannot be written is locked too.
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;

    // Busy: asked again, at growing pauses, for about a second; then the caller says that the
    // run waits, and the wait goes on blocked until the lock is free.
    const auto quietUntil = std::chrono::steady_clock::now() + quietWait;
    std::chrono::milliseconds pause { 1 };
    int error = errno;
    while ((error == EWOULDBLOCK || error == EINTR) && std::chrono::steady_clock::now() < quietUntil) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        error = errno;
    }
    if (error == EWOULDBLOCK || error == EINTR) {
        if (waiting) {
            try {
                waiting();
            } catch (...) {
                ::close(m_fd); // no destructor runs for an object never made
                throw;
            }
        }
        while ((error = ::flock(m_fd, LOCK_EX) == 0 ? 0 : errno) == EINTR) {
        }
    }
    // Any other error (a file system without locks: ENOLCK, or EBADF from a network file
    // system that locks only files open for writing): the run goes on without the lock.
    if (error != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RunLock::~RunLock()
{
    // Closing the last descriptor of the open folder releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RunLock::held() const { return m_fd >= 0; }

} // namespace tolvane
