// The run lock on Windows, a named mutex made from the program folder's path, from outside
// tolvane-cli.exe: this test program takes the same lock for the program's folder, as another
// run of the window or of tolvane-cli would.

#include "CliCases.h"
#include "CliRunner.h"
#include "RunLock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tolvane;
using namespace tolvane::test;

std::string folderOf(const CliSandbox &box) { return box.path().string() + "\\"; }

TEST(CliRunLockWin, WaitsWhileAnotherRunHoldsTheFolderAndSaysSoOnce)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    std::optional<RunLock> held;
    held.emplace(folderOf(box), nullptr);
    ASSERT_TRUE(held->held());

    const auto started = box.launch({ "song.mld" });
    std::string errWhileHeld;
    for (int tenth = 0; tenth < 300 && errWhileHeld.empty(); ++tenth) {
        ::Sleep(100);
        errWhileHeld = readFile(started.errFile);
    }
    const bool ranMeanwhile = box.exists("song_lp.mld");
    held.reset();
    const CliResult result = box.wait(started);

    EXPECT_FALSE(ranMeanwhile) << "the run must wait for the folder";
    const std::string notice = "tolvane-cli: waiting for another run in ";
    EXPECT_EQ(errWhileHeld.substr(0, notice.size()), notice) << errWhileHeld;
    EXPECT_EQ(result.err, errWhileHeld) << "said once, and nothing more";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
}

// A thread that ends while it holds the lock leaves the mutex abandoned, as a process that
// dies does: the next run takes it over at once.
DWORD WINAPI holdAndEnd(void *folder)
{
    // Never released: the thread ends holding it.
    new RunLock(*static_cast<const std::string *>(folder), nullptr);
    return 0;
}

TEST(CliRunLockWin, TakesOverALockWhoseHolderEnded)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    std::string folder = folderOf(box);
    HANDLE thread = ::CreateThread(nullptr, 0, holdAndEnd, &folder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(::WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    ::CloseHandle(thread);

    const CliResult result = box.run({ "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
    EXPECT_EQ(result.err, "") << "an abandoned lock is free: no wait";
}

} // namespace
