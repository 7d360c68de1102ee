// The run lock on POSIX systems, where its descriptors can be counted: a wait given up or cut
// short, the turn of a run that waits between a batch's turns, and a folder that cannot be
// locked. flock's locks belong to each opening of the folder, so a second RunLock in this
// process meets the first as another process's would.

#include "RunLock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <thread>
#include <vector>

namespace {

// flock's answers on a file system without locks, as NFS gives them, which no local file
// system here gives: this program's own flock (below) answers with them while they are set.
std::atomic<int> nonBlockingError { 0 }; // for LOCK_EX | LOCK_NB
std::atomic<int> blockingError { 0 }; // for a plain LOCK_EX, a wait in the system's queue

} // namespace

// The run lock's calls of flock come here, since the program's own definition comes before
// the C library's; every other call goes on to the C library's.
extern "C" int flock(int fd, int operation)
{
    const int error = (operation & LOCK_NB) ? nonBlockingError.load()
        : (operation & LOCK_EX)             ? blockingError.load()
                                            : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return next(fd, operation);
}

namespace {

using namespace tolvane;
using namespace tolvane::test;
using namespace std::chrono_literals;

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Whether the count of open descriptors comes back to `count` within ten seconds: a wait given
// up leaves its thread to wait alone, and that lets the folder go when it gets it.
bool descriptorsComeBackTo(std::size_t count)
{
    for (int tenth = 0; tenth < 100; ++tenth) {
        if (openDescriptors() == count)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Gives the wait up at once, as a window closed while its run waits.
class GivingUp final : public TurnWait {
public:
    bool waitForTurn(const std::string &, TurnSignal) override
    {
        ++waits;
        return false;
    }
    void cannotLock(const std::string &folder, const std::string &reason) override
    {
        unlocked.push_back(folder + ": " + reason);
    }

    int waits = 0;
    std::vector<std::string> unlocked;
};

TEST(RunLockPosix, AWaitGivenUpHoldsNothingAndTheFolderIsFreeOnceTheHolderLetsGo)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    const std::size_t before = openDescriptors();
    {
        QuietWait quiet;
        const RunLock holder(name, quiet);
        ASSERT_TRUE(holder.held());

        GivingUp closed;
        const RunLock second(name, closed);
        EXPECT_EQ(closed.waits, 1) << "the folder was held, so the run waited";
        EXPECT_TRUE(second.givenUp());
        EXPECT_FALSE(second.held());
    }
    EXPECT_TRUE(descriptorsComeBackTo(before));

    GivingUp next;
    const RunLock free(name, next);
    EXPECT_TRUE(free.held()) << "nothing keeps the folder after a wait that was given up";
    EXPECT_EQ(next.waits, 0);
}

// The caller's notice of a wait may throw (its output failed): the lock is then never made,
// and the folder it had opened is closed all the same, once the holder lets it go.
TEST(RunLockPosix, NoticeOfAWaitThatThrowsLeavesNoDescriptorOpen)
{
    class ThrowingNotice final : public BlockedWait {
    public:
        bool told = false;

    private:
        void waitingLong(const std::string &) override
        {
            told = true;
            throw std::runtime_error("cannot say so");
        }
    };

    TempDir folder;
    const std::string name = folder.path().string() + "/";
    const std::size_t before = openDescriptors();
    ThrowingNotice notice;
    {
        QuietWait quiet;
        const RunLock holder(name, quiet);
        ASSERT_TRUE(holder.held());
        EXPECT_THROW(RunLock(name, notice), std::runtime_error);
    }
    EXPECT_TRUE(notice.told) << "the lock was busy, so the wait was told";
    EXPECT_TRUE(descriptorsComeBackTo(before));
}

// A batch that lets the folder go and asks again within microseconds, as tolvane-cli's next
// FILE does, holding it 2 ms a turn, from its making until it goes.
class Batch {
public:
    explicit Batch(const std::string &folder)
        : m_thread([this, folder] {
            while (!m_stop) {
                QuietWait quiet;
                const RunLock turn(folder, quiet);
                ++m_turns;
                std::this_thread::sleep_for(2ms);
            }
        })
    {
        while (m_turns < 3)
            std::this_thread::sleep_for(1ms);
    }
    ~Batch()
    {
        m_stop = true;
        m_thread.join();
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // The turns it had so far.
    int turns() const { return m_turns; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_turns { 0 };
    std::thread m_thread;
};

// A run that waits meanwhile has the folder at the batch's next release, not after some
// turns more: the batch leaves it the folder until it has the turn.
TEST(RunLockPosix, ARunThatWaitsHasTheTurnAfterTheOneInProgress)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    std::vector<int> turnsWaited;
    {
        const Batch batch(name);
        for (int run = 0; run < 10; ++run) {
            const int before = batch.turns();
            {
                QuietWait quiet;
                const RunLock turn(name, quiet);
                EXPECT_TRUE(turn.held());
                turnsWaited.push_back(batch.turns() - before);
            }
            std::this_thread::sleep_for(3ms);
        }
    }

    // The turn in progress when the run came, and one more at most when the run's thread was
    // not scheduled within the moment the batch leaves it.
    for (int waited : turnsWaited)
        EXPECT_LE(waited, 2) << "a run waited for " << waited << " of the batch's turns";
}

// Five runs that come at once while a batch goes on: the folder goes from one run that waits
// to the next, so each has its turn within a few of the batch's turns, and none is left
// behind by the batch or by the others.
TEST(RunLockPosix, FiveRunsThatWaitAtOnceEachHaveATurnSoon)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    constexpr int runCount = 5;
    std::vector<int> turnsWaited(runCount, -1);
    {
        const Batch batch(name);
        std::vector<std::thread> runs;
        for (int &waited : turnsWaited) {
            runs.emplace_back([&] {
                const int before = batch.turns();
                QuietWait quiet;
                const RunLock turn(name, quiet);
                if (turn.held())
                    waited = batch.turns() - before;
                std::this_thread::sleep_for(2ms);
            });
        }
        for (std::thread &run : runs)
            run.join();
    }

    // The turn in progress, and one of the batch's between the runs' now and then, when a
    // run's thread was not scheduled within the moment the folder is left to it.
    for (int waited : turnsWaited) {
        EXPECT_GE(waited, 0) << "a run never held the folder";
        EXPECT_LE(waited, runCount) << "a run waited for " << waited << " of the batch's turns";
    }
}

// Sets flock's answers for the life of a test, and the real ones back after it.
class FlockAnswers {
public:
    FlockAnswers(int nonBlocking, int blocking)
    {
        nonBlockingError = nonBlocking;
        blockingError = blocking;
    }
    ~FlockAnswers()
    {
        nonBlockingError = 0;
        blockingError = 0;
    }
    FlockAnswers(const FlockAnswers &) = delete;
    FlockAnswers &operator=(const FlockAnswers &) = delete;
};

// Waits as a program without a window does, and counts what it is told.
class CountingWait final : public BlockedWait {
public:
    bool waitForTurn(const std::string &folder, TurnSignal turn) override
    {
        ++waits;
        return BlockedWait::waitForTurn(folder, turn);
    }
    void cannotLock(const std::string &folder, const std::string &reason) override
    {
        unlocked.push_back(folder + ": " + reason);
    }

    int waits = 0;
    std::vector<std::string> unlocked;
};

// A folder whose file system has no locks, at once or only for the wait: the run is told so,
// naming the folder and the system's reason, and goes on without the lock; no descriptor is
// left open, and the folder's next run has it as if nothing had happened.
struct UnlockableRow {
    const char *label;
    bool heldMeanwhile; // another run holds the folder, so this one waits in flock
    int nonBlocking; // flock's error, 0 for its real answer
    int blocking;
    const char *reason;
};

void PrintTo(const UnlockableRow &row, std::ostream *os) { *os << row.label; }

class RunLockPosixUnlockable : public testing::TestWithParam<UnlockableRow> { };

TEST_P(RunLockPosixUnlockable, IsToldWithTheReasonAndTheRunGoesOn)
{
    const UnlockableRow &row = GetParam();
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    const std::size_t before = openDescriptors();
    CountingWait wait;
    {
        QuietWait quiet;
        std::optional<RunLock> holder;
        if (row.heldMeanwhile) {
            holder.emplace(name, quiet);
            ASSERT_TRUE(holder->held());
        }
        const FlockAnswers answers(row.nonBlocking, row.blocking);
        const RunLock lock(name, wait);

        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(lock.givenUp()) << "the run goes on";
    }
    EXPECT_EQ(wait.waits, row.heldMeanwhile ? 1 : 0);
    EXPECT_EQ(wait.unlocked, std::vector<std::string> { name + ": " + row.reason });
    EXPECT_TRUE(descriptorsComeBackTo(before));

    CountingWait next;
    const RunLock again(name, next);
    EXPECT_TRUE(again.held());
    EXPECT_EQ(next.unlocked, std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RunLockPosixUnlockable,
    testing::Values(UnlockableRow { "NoLocksAtAll", false, ENOLCK, 0, "No locks available" },
        // NFS locks only files open for writing, and a folder is open for reading.
        UnlockableRow { "LocksOnlyForWriting", false, EBADF, EBADF, "Bad file descriptor" },
        UnlockableRow { "AWaitThatFails", true, 0, ENOLCK, "No locks available" }),
    [](const testing::TestParamInfo<UnlockableRow> &row) { return std::string(row.param.label); });

TEST(RunLockPosix, AFolderThatCannotBeOpenedIsToldWithTheReasonAndTheRunGoesOn)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/gone/";
    GivingUp wait;
    const RunLock lock(name, wait);

    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.givenUp());
    EXPECT_EQ(wait.waits, 0);
    EXPECT_EQ(wait.unlocked, std::vector<std::string> { name + ": No such file or directory" });
}

} // namespace
