#include "TemporaryFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace tolvane {

namespace {

    constexpr int guardedSignals[] = { SIGINT, SIGTERM, SIGHUP };
    constexpr int guardedCount = sizeof guardedSignals / sizeof guardedSignals[0];

    // The guard's state: the saves guarded (several jobs save at once), each by a slot, and the
    // handlers. Threads and the handler read and change it only while they hold guardLock, and a
    // thread takes the lock only with the guarded signals blocked, so a handler never waits for
    // a lock that its own thread holds. A thread holds it while it names, renames or removes
    // its file, so that no file takes or loses its name unseen by a handler. The handler calls
    // only async-signal-safe functions (unlink, sigaction, raise) and sched_yield.
    std::atomic_flag guardLock = ATOMIC_FLAG_INIT;
    const char
        *guardedNames[TemporaryFile::guardSlots]; // a slot's file to remove; nullptr: none yet
    bool slotTaken[TemporaryFile::guardSlots];
    std::size_t slotsTaken = 0;
    // An interrupt came: no fresh file takes a name until the handlers are installed again,
    // since the program ends before a handler would see it.
    bool interrupted = false;
    struct sigaction previousActions[guardedCount];
    bool handlerInstalled[guardedCount];

    void lockGuard()
    {
        while (guardLock.test_and_set(std::memory_order_acquire))
            ::sched_yield();
    }
    void unlockGuard() { guardLock.clear(std::memory_order_release); }

    // Holds guardLock for a scope; the guarded signals must be blocked in the thread.
    class GuardLock {
    public:
        GuardLock() { lockGuard(); }
        ~GuardLock() { unlockGuard(); }
        GuardLock(const GuardLock &) = delete;
        GuardLock &operator=(const GuardLock &) = delete;
    };

    int signalIndex(int signalNumber)
    {
        for (int i = 0; i < guardedCount; ++i) {
            if (guardedSignals[i] == signalNumber)
                return i;
        }
        return -1;
    }

    void onInterrupt(int signalNumber)
    {
        const int savedErrno = errno;
        lockGuard();
        interrupted = true;
        for (const char *&name : guardedNames) {
            if (name) {
                ::unlink(name);
                name = nullptr;
            }
        }
        // The program's own action for the signal takes over again and gets the signal, which
        // stays blocked until this handler returns: by default the program ends by it.
        const int index = signalIndex(signalNumber);
        if (index >= 0 && handlerInstalled[index]) {
            ::sigaction(signalNumber, &previousActions[index], nullptr);
            handlerInstalled[index] = false;
        }
        unlockGuard();
        ::raise(signalNumber);
        errno = savedErrno;
    }

    // Blocks the guarded signals in this thread for the life of the object, so that the
    // handlers never see the guard half set up.
    class GuardedSignalsBlocked {
    public:
        GuardedSignalsBlocked()
        {
            sigset_t guarded;
            sigemptyset(&guarded);
            for (int signalNumber : guardedSignals)
                sigaddset(&guarded, signalNumber);
            pthread_sigmask(SIG_BLOCK, &guarded, &m_saved);
        }
        ~GuardedSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
        GuardedSignalsBlocked(const GuardedSignalsBlocked &) = delete;
        GuardedSignalsBlocked &operator=(const GuardedSignalsBlocked &) = delete;

    private:
        sigset_t m_saved {};
    };

    // Under guardLock, as the first slot is taken.
    void installHandlers()
    {
        interrupted = false;
        struct sigaction action { };
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (int signalNumber : guardedSignals)
            sigaddset(&action.sa_mask, signalNumber);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < guardedCount; ++i) {
            struct sigaction previous { };
            ::sigaction(guardedSignals[i], nullptr, &previous);
            // An ignored signal (SIGHUP under nohup) stays ignored: it ends nothing.
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
                continue;
            previousActions[i] = previous;
            handlerInstalled[i] = true;
            ::sigaction(guardedSignals[i], &action, nullptr);
        }
    }

    // Under guardLock, as the last slot is given back.
    void restoreHandlers()
    {
        for (int i = 0; i < guardedCount; ++i) {
            if (handlerInstalled[i]) {
                ::sigaction(guardedSignals[i], &previousActions[i], nullptr);
                handlerInstalled[i] = false;
            }
        }
    }

    // ".tolvane-" and 16 hexadecimal digits from the system's random source; false with errno
    // set when the source fails.
    bool unpredictableName(const std::string &folder, std::string &name)
    {
        unsigned char random[8] = {};
        std::size_t got = 0;
        while (got < sizeof random) {
            const ssize_t count = ::getrandom(random + got, sizeof random - got, 0);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            got += static_cast<std::size_t>(count);
        }
        static constexpr char digits[] = "0123456789abcdef";
        name = folder + ".tolvane-";
        for (unsigned char byte : random) {
            name += digits[byte >> 4];
            name += digits[byte & 0x0F];
        }
        return true;
    }

} // namespace

TemporaryFile::TemporaryFile(const std::string &folder)
    : m_folder(folder)
{
    GuardedSignalsBlocked blocked;
    takeGuard();

#ifdef O_TMPFILE
    // A file with no name in the folder: should the program be killed before it is linked in
    // (SIGKILL, the out-of-memory killer), the system frees it, and nothing is left behind.
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        return; // the guard knows the file once it has a name
    m_error = errno;
    // The file system has no unnamed files (or the kernel does not know the flag, and takes the
    // folder for a file to open): a named file then, as on other systems.
    if (m_error != EOPNOTSUPP && m_error != EISDIR && m_error != EINVAL) {
        releaseGuard();
        return;
    }
#endif

    if (!createNamed())
        releaseGuard();
}

bool TemporaryFile::createNamed()
{
    // O_EXCL never opens a file that is already there; another name is tried then.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate;
        if (!unpredictableName(m_folder, candidate)) {
            m_error = errno;
            return false;
        }
        // Made and known to the handler at once: an interrupt finds it, or finds no file.
        GuardLock lock;
        if (m_guarded && interrupted) {
            m_error = EINTR;
            return false;
        }
        m_fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_name = candidate;
            m_error = 0;
            if (m_guarded)
                guardedNames[m_slot] = m_name.c_str();
            return true;
        }
        m_error = errno;
        if (m_error != EEXIST)
            return false;
    }
    return false;
}

bool TemporaryFile::linkNamed()
{
    // The unnamed file is linked in under a hidden name of the same kind, which renameTo() then
    // renames over the target: a link of its own cannot replace a file that is there. The link
    // goes through /proc/self/fd, which any user may use; without /proc, AT_EMPTY_PATH, which
    // the system allows to privileged users only.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate;
        if (!unpredictableName(m_folder, candidate))
            return false;
        // Linked and known to the handler at once, as createNamed() makes its file.
        GuardLock lock;
        if (m_guarded && interrupted) {
            errno = EINTR;
            return false;
        }
        int result
            = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT)
            result = ::linkat(m_fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            m_name = candidate;
            if (m_guarded)
                guardedNames[m_slot] = m_name.c_str();
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TemporaryFile::takeGuard()
{
    GuardLock lock;
    for (std::size_t slot = 0; slot < guardSlots; ++slot) {
        if (slotTaken[slot])
            continue;
        slotTaken[slot] = true;
        guardedNames[slot] = nullptr;
        m_slot = slot;
        m_guarded = true;
        if (slotsTaken++ == 0)
            installHandlers();
        return;
    }
}

void TemporaryFile::releaseGuard()
{
    if (!m_guarded)
        return;
    GuardLock lock;
    guardedNames[m_slot] = nullptr;
    slotTaken[m_slot] = false;
    if (--slotsTaken == 0)
        restoreHandlers();
    m_guarded = false;
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    GuardedSignalsBlocked blocked;
    {
        // Removed as the handler forgets it, so that no interrupt finds it in between.
        GuardLock lock;
        if (m_guarded)
            guardedNames[m_slot] = nullptr;
        if (!m_name.empty() && !m_renamed)
            ::unlink(m_name.c_str());
    }
    releaseGuard();
}

bool TemporaryFile::close()
{
    if (m_name.empty() && m_fd >= 0) {
        // An unnamed file would be gone once closed: it takes its name now, guarded from here.
        GuardedSignalsBlocked blocked;
        if (!linkNamed()) {
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = error;
            return false;
        }
    }
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0;
}

bool TemporaryFile::renameTo(const std::string &target)
{
    // An interrupt lands before the rename (the file is removed) or after it (the file is in
    // place and nothing is removed), never in between.
    GuardedSignalsBlocked blocked;
    GuardLock lock;
    const int result = ::rename(m_name.c_str(), target.c_str());
    const int error = errno;
    if (result == 0) {
        m_renamed = true;
        if (m_guarded)
            guardedNames[m_slot] = nullptr;
    }
    errno = error;
    return result == 0;
}

} // namespace tolvane
