#pragma once

// One run at a time in a folder, across every process of the system: the runs of the window,
// of drops and of tolvane-cli that share a program folder share its run log, and while one
// deletes the log, patches and reads the log back, no other may touch it.
//
// The lock leaves no file behind and no process that dies can keep it: on POSIX systems it is
// flock(2) on the folder itself, on Windows a named mutex made from the folder's identity;
// the system releases both when their process ends, however it ends.
//
// A run that finds the folder held waits in the system's own queue from the start (a blocking
// flock, a wait on the mutex), so that it has the folder as soon as the holder lets it go,
// even between two files of a batch, where the folder is free for microseconds only. Windows
// hands a released mutex to the thread that waits; flock keeps no queue, so on POSIX systems a
// run that lets the folder go while another waits leaves it to that one, for 10 ms at most,
// before it can ask again.
//
// The lock is not re-entrant: a thread that holds a folder must not take it again. On POSIX
// systems the second RunLock waits for the first for ever (flock's locks belong to each
// opening of the folder, and the first is never let go); on Windows it has the folder at once
// (a thread owns a mutex as often as it takes it), and so guards nothing. A run takes its
// folder once (runPatch), and a window takes no run while one of its runs waits.

#include <string>

namespace tolvane {

// What a run's turn is to the one who waits for it. On Windows, the lock's mutex (a HANDLE):
// the wait on it (WaitForSingleObject, MsgWaitForMultipleObjectsEx) that ends with
// WAIT_OBJECT_0 or WAIT_ABANDONED takes the turn, for the thread that waited, which is the
// thread that makes the RunLock. On POSIX systems, a descriptor that becomes readable once the
// turn has been taken (a thread of the lock's own waits in flock meanwhile).
#ifdef _WIN32
using TurnSignal = void *;
#else
using TurnSignal = int;
#endif

// How a run spends the wait for its turn, and hears of a folder that cannot be locked.
class TurnWait {
public:
    // Another run holds `folder` (its name, ending in its delimiter): waits, the caller's own
    // way, for `turn`. True once the turn is taken; false when the caller gives up the wait
    // (its window was closed), and then the run does not happen. An exception gives up the
    // wait too and leaves the RunLock.
    virtual bool waitForTurn(const std::string &folder, TurnSignal turn) = 0;
    // `folder` cannot be locked, for `reason` (the system's message): the run goes on without
    // the lock, as it would where runs never meet. Nothing by default.
    virtual void cannotLock(const std::string & /*folder*/, const std::string & /*reason*/) { }

protected:
    ~TurnWait() = default;
};

// The wait of a program without a window: blocked until the turn comes.
class BlockedWait : public TurnWait {
public:
    bool waitForTurn(const std::string &folder, TurnSignal turn) override;

protected:
    ~BlockedWait() = default;
    // Called once when the wait has taken about a second, from a timer of the wait itself:
    // the turn is still taken as soon as the folder is free. Nothing by default.
    virtual void waitingLong(const std::string & /*folder*/) { }
};

// A BlockedWait that says nothing, for runs that need no word of a wait.
class QuietWait final : public BlockedWait { };

class RunLock {
public:
    // Has `folder` (a folder name ending in its delimiter, "" for the working folder) for this
    // run until the object goes: at once when no other run holds it, else after
    // wait.waitForTurn(). A folder that cannot be locked (it cannot be opened, or its file
    // system has no locks, or its mutex is refused) is not locked: wait.cannotLock() is told,
    // and the run goes on as it would without.
    RunLock(const std::string &folder, TurnWait &wait);
    // Lets the folder go (on POSIX systems first to a run that waits, as above).
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // This run has the folder.
    bool held() const;
    // The wait for the turn was given up: the run must not go on.
    bool givenUp() const { return m_givenUp; }

private:
#ifdef _WIN32
    void *m_mutex = nullptr; // a HANDLE
#else
    int m_fd = -1;
#endif
    bool m_givenUp = false;
};

} // namespace tolvane
