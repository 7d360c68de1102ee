#include "RunLock.h"

#include "Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// The folder itself is locked with flock, so no lock file is left beside the program. A run
// that finds it held waits in flock from the start, on a thread of the lock's own, so that the
// caller's thread may go on meanwhile (a window keeps drawing itself and can be closed); the
// caller waits for that thread its own way (TurnWait), through a pipe.
//
// flock has no queue of its own: a release wakes the runs that wait, but a run that asks
// afresh before they are scheduled has the folder first, and the next file of a batch always
// asks within microseconds. So the runs say what they do with open-file-description locks on
// two bytes of the folder (read locks, which a folder opened for reading can take; apart from
// flock's, and gone with their process like them): every run that waits marks byte 0, the run
// that has the turn marks byte 1. A run that lets the folder go while another waits gives that
// one a moment to take it before it may ask again.

namespace tolvane {

namespace {

    // About a second, then the caller learns that the run waits.
    constexpr std::chrono::milliseconds quietWait { 1000 };

    constexpr off_t waitingByte = 0;
    constexpr off_t holdingByte = 1;
    // How long a released folder is left to a run that waits: a woken thread runs within
    // microseconds, but one of a run stopped while it waits (ctrl+z) does not run, and so each
    // release waits this long for it. A stop that comes at the instant of a hand-over, once
    // flock has given the folder to that thread, leaves the folder held by a stopped run, as
    // stopping a run that holds it does: the others wait until it goes on or ends.
    constexpr std::chrono::milliseconds longestHandOver { 10 };
    constexpr std::chrono::microseconds handOverPause { 50 };

    std::string reasonOf(int error) { return std::generic_category().message(error); }

    // A mark that cannot be set (a file system without such locks) costs fairness only.
    void mark(int fd, off_t byte, bool on)
    {
#ifdef F_OFD_SETLK
        struct flock range { };
        range.l_type = on ? F_RDLCK : F_UNLCK;
        range.l_whence = SEEK_SET;
        range.l_start = byte;
        range.l_len = 1;
        (void)::fcntl(fd, F_OFD_SETLK, &range);
#else
        (void)fd, (void)byte, (void)on;
#endif
    }

    // Another opening of the folder than `fd` marks `byte`.
    bool markedByOthers(int fd, off_t byte)
    {
#ifdef F_OFD_GETLK
        struct flock range { };
        range.l_type = F_WRLCK; // in conflict with any read lock of another opening
        range.l_whence = SEEK_SET;
        range.l_start = byte;
        range.l_len = 1;
        return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
#else
        (void)fd, (void)byte;
        return false;
#endif
    }

    // The folder has just been let go: while another run waits for it, it is left to that run
    // until one has the turn, none waits any more, or the moment is over.
    void handOver(int fd)
    {
        if (!markedByOthers(fd, waitingByte))
            return;
        const auto end = std::chrono::steady_clock::now() + longestHandOver;
        do {
            std::this_thread::sleep_for(handOverPause);
            if (markedByOthers(fd, holdingByte) || !markedByOthers(fd, waitingByte))
                return;
        } while (std::chrono::steady_clock::now() < end);
    }

    // This opening of the folder, which waited, has the turn.
    void markHeld(int fd)
    {
        mark(fd, holdingByte, true);
        mark(fd, waitingByte, false);
    }

    // A wait in flock on a thread of its own. The thread owns the folder's descriptor until
    // the caller takes it back: a caller that gave the wait up leaves the thread to wait
    // alone, and the thread lets the folder go as soon as it has it.
    struct PendingTurn {
        int folder = -1;
        int readEnd = -1; // the caller's: readable once the wait in flock has ended
        int writeEnd = -1; // the thread's
        int error = 0; // flock's, when it failed
        bool ended = false;
        bool givenUp = false;
        std::mutex mutex;
    };

    void waitInFlock(const std::shared_ptr<PendingTurn> &turn)
    {
        int error = 0;
        while ((error = ::flock(turn->folder, LOCK_EX) == 0 ? 0 : errno) == EINTR) { }
        if (error == 0)
            markHeld(turn->folder);
        const std::lock_guard<std::mutex> guard(turn->mutex);
        if (turn->givenUp) {
            ::close(turn->folder); // lets the folder go again, and its marks
        } else {
            turn->error = error;
            turn->ended = true;
            // Under the mutex: the caller closes the reading end only under it, so this never
            // writes into a pipe without a reader.
            (void)!::write(turn->writeEnd, "", 1);
        }
        ::close(turn->writeEnd);
    }

    // The caller gives the wait up; the thread goes on alone, or has ended and is joined.
    void giveUp(PendingTurn &turn, std::thread &thread)
    {
        bool ended = false;
        {
            const std::lock_guard<std::mutex> guard(turn.mutex);
            ended = turn.ended;
            if (ended)
                ::close(turn.folder);
            else
                turn.givenUp = true;
            ::close(turn.readEnd);
        }
        if (ended)
            thread.join();
        else
            thread.detach();
    }

    // Waits for the folder in the system's queue while `wait` waits for the thread that does.
    // The folder's descriptor, locked, when the turn came; -1 when the wait was given up or
    // flock failed (`error`).
    int waitForFolder(const std::string &folder, Descriptor &opening, TurnWait &wait, int &error)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(
                errno, std::generic_category(), "Cannot wait for the turn of \"" + folder + "\"");
        auto turn = std::make_shared<PendingTurn>();
        turn->readEnd = ends[0];
        turn->writeEnd = ends[1];
        turn->folder = opening.get();
        std::thread thread;
        try {
            thread = std::thread(waitInFlock, turn);
        } catch (...) {
            ::close(ends[0]);
            ::close(ends[1]);
            throw;
        }
        opening.release(); // the thread's now

        bool taken = false;
        try {
            taken = wait.waitForTurn(folder, turn->readEnd);
        } catch (...) {
            giveUp(*turn, thread);
            throw;
        }
        if (!taken) {
            giveUp(*turn, thread);
            return -1;
        }
        thread.join();
        ::close(turn->readEnd);
        error = turn->error;
        if (error == 0)
            return turn->folder;
        ::close(turn->folder);
        return -1;
    }

    // Whether `fd` becomes readable within `timeout` (negative: however long it takes).
    bool readableWithin(int fd, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int left = -1;
            if (timeout.count() >= 0) {
                const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(rest.count(), 0));
            }
            pollfd ready { fd, POLLIN, 0 };
            const int result = ::poll(&ready, 1, left);
            if (result > 0)
                return true;
            if (result == 0)
                return false;
            if (errno != EINTR)
                throw std::system_error(
                    errno, std::generic_category(), "Cannot wait for the run's turn");
        }
    }

} // namespace

bool BlockedWait::waitForTurn(const std::string &folder, TurnSignal turn)
{
    // The notice comes from poll's timer; the turn itself is taken in flock, whenever it comes.
    if (!readableWithin(turn, quietWait)) {
        waitingLong(folder);
        readableWithin(turn, std::chrono::milliseconds(-1));
    }
    return true;
}

RunLock::RunLock(const std::string &folder, TurnWait &wait)
{
    // Read-only is enough for flock, so a folder that cannot be written is locked too.
    Descriptor opening(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opening.get() < 0) {
        const int error = errno;
        wait.cannotLock(folder, reasonOf(error));
        return;
    }
    int error = 0;
    if (::flock(opening.get(), LOCK_EX | LOCK_NB) == 0) {
        mark(opening.get(), holdingByte, true);
        m_fd = opening.release();
        return;
    }
    error = errno;
    if (error == EWOULDBLOCK || error == EINTR) {
        mark(opening.get(), waitingByte, true);
        error = 0;
        m_fd = waitForFolder(folder, opening, wait, error);
        m_givenUp = m_fd < 0 && error == 0;
    }
    // Any other error (a file system without locks: ENOLCK, or EBADF from a network file
    // system that locks only files open for writing): the run goes on without the lock. NFS
    // gives none: Linux's client locks a folder on that machine alone, so runs on other
    // machines do not take turns with this one, and nothing can tell.
    if (error != 0)
        wait.cannotLock(folder, reasonOf(error));
}

RunLock::~RunLock()
{
    if (m_fd < 0)
        return;
    mark(m_fd, holdingByte, false);
    ::flock(m_fd, LOCK_UN);
    handOver(m_fd);
    // Closing the last descriptor of the open folder would release the lock too.
    ::close(m_fd);
}

bool RunLock::held() const { return m_fd >= 0; }

} // namespace tolvane
