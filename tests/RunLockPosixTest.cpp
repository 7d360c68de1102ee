// The run lock on POSIX systems, where its descriptors can be counted: a wait given up or cut
// short, the turn of a run that waits between a batch's turns, and a folder that cannot be
// locked. flock's locks belong to each opening of the folder, so a second RunLock in this
// process meets the first as another process's would.

#include "RunLock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A batch lets the folder go and asks again within microseconds, as tolvane-cli's next FILE
// does. A run that waits meanwhile has the folder at the batch's next release, not after
// some turns more: the batch leaves it the folder until it has the turn.
TEST(RunLockPosix, ARunThatWaitsHasTheTurnAfterTheOneInProgress)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    std::atomic<bool> stop { false };
    std::atomic<int> batchTurns { 0 };
    std::thread batch([&] {
        while (!stop) {
            QuietWait quiet;
            const RunLock turn(name, quiet);
            ++batchTurns;
            std::this_thread::sleep_for(2ms);
        }
    });
    while (batchTurns < 3)
        std::this_thread::sleep_for(1ms);

    std::vector<int> turnsWaited;
    for (int run = 0; run < 10; ++run) {
        const int before = batchTurns;
        {
            QuietWait quiet;
            const RunLock turn(name, quiet);
            EXPECT_TRUE(turn.held());
            turnsWaited.push_back(batchTurns - before);
        }
        std::this_thread::sleep_for(3ms);
    }
    stop = true;
    batch.join();

    // The turn in progress when the run came, and one more at most when the run's thread was
    // not scheduled within the moment the batch leaves it.
    for (int waited : turnsWaited)
        EXPECT_LE(waited, 2) << "a run waited for " << waited << " of the batch's turns";
}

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
