#include "RunStep.h"
#include "CleanRunLog.h"
#include "FileNames.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "ParamName.h"
#include "RunLock.h"
#include "RunLog.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct RunStepCase {
    const char *label;
    std::string melody;
    const char *lastLine;
    bool normal;
};

class RunStep : public testing::TestWithParam<RunStepCase> {
protected:
    CleanRunLog m_log;
    TempDir m_dir;
};

// An old log the deletion removes is gone: the outcome is this run's lines, read back.
TEST_P(RunStep, ReadsBackTheRunsOwnLog)
{
    writeFile(runLogFileName(), std::string("old run\r\n") + messages::normalEnd + "\r\n");
    writeFile(m_dir.file("song.mld"), GetParam().melody);

    const RunOutcome outcome = runPatch(m_dir.file("song.mld"));

    ASSERT_TRUE(outcome.log.has_value());
    EXPECT_EQ(outcome.log->front(), "--- HeaderChunk ---");
    EXPECT_EQ(outcome.log->back(), GetParam().lastLine);
    EXPECT_EQ(outcome.added, *outcome.log);
    EXPECT_EQ(outcome.endedNormally(), GetParam().normal);
    EXPECT_FALSE(outcome.failure.has_value()) << "the log says how it ended: " << *outcome.failure;
}

const Bytes oneLoop = MldBuilder().track(concat({ loopStart(), loopEnd() })).build();

INSTANTIATE_TEST_SUITE_P(Runs, RunStep,
    testing::Values(RunStepCase { "a_good_melody_ends_normally",
                        std::string(oneLoop.begin(), oneLoop.end()), messages::normalEnd, true },
        RunStepCase {
            "a_structure_error_does_not", "not a melody", messages::structureError, false }),
    ByLabel());

TEST(RunStepLog, NoLogFileMeansNoLogAndNoNormalEnd)
{
    CleanRunLog log;
    TempDir dir;
    writeFile(dir.file("song.mld"), oneLoop);
    // A folder in the log's place: the first line fails, so the run writes nothing at all.
    std::filesystem::create_directory(runLogFileName());

    const RunOutcome outcome = runPatch(dir.file("song.mld"));

    EXPECT_FALSE(outcome.log.has_value());
    EXPECT_TRUE(outcome.added.empty());
    EXPECT_FALSE(outcome.endedNormally());
    EXPECT_FALSE(std::filesystem::exists(dir.file("song_lp.mld")));
    ASSERT_TRUE(outcome.failure.has_value());
    const std::string named = "Cannot write the run log \"" + runLogFileName() + "\": ";
    EXPECT_EQ(outcome.failure->substr(0, named.size()), named);
    EXPECT_GT(outcome.failure->size(), named.size()) << "the system's reason follows";
}

// A folder in the copy's place: the save fails after the last step line. The log stops there,
// and the failure names the copy, not the temporary file the save wrote first.
TEST(RunStepLog, AFailedSaveStopsTheLogAndSaysWhy)
{
    CleanRunLog log;
    TempDir dir;
    writeFile(dir.file("song.mld"), oneLoop);
    std::filesystem::create_directory(dir.file("song_lp.mld"));

    const RunOutcome outcome = runPatch(dir.file("song.mld"));

    ASSERT_TRUE(outcome.log.has_value());
    EXPECT_EQ(outcome.log->back(), "LOOP-CNT:1");
    EXPECT_FALSE(outcome.endedNormally());
    ASSERT_TRUE(outcome.failure.has_value());
    const std::string named = "Cannot save \"" + dir.file("song_lp.mld") + "\": ";
    EXPECT_EQ(outcome.failure->substr(0, named.size()), named);
    EXPECT_GT(outcome.failure->size(), named.size()) << "the system's reason follows";
}

// Counts a run's waits for its turn, and gives each up, as a window closed meanwhile.
class CountingWait final : public TurnWait {
public:
    bool waitForTurn(const std::string &folder, TurnSignal) override
    {
        waited.push_back(folder);
        return false;
    }

    std::vector<std::string> waited;
};

// A run takes its folder's turn once: a second take inside it would find the folder held by
// the first and wait for it (for ever on POSIX systems, where each opening of the folder is
// another run's).
TEST(RunStepTurn, TakesTheFolderOnceAndWaitsForNoOtherRun)
{
    CleanRunLog log;
    TempDir dir;
    writeFile(dir.file("song.mld"), oneLoop);
    CountingWait wait;

    const RunOutcome outcome = runPatch(dir.file("song.mld"), wait);

    EXPECT_EQ(wait.waited, std::vector<std::string> {});
    EXPECT_TRUE(outcome.endedNormally());
}

// Another run holds the folder and the wait for it is given up: nothing runs, and the old log
// is as it was.
TEST(RunStepTurn, AWaitGivenUpRunsNothingAndKeepsTheOldLog)
{
    CleanRunLog log;
    TempDir dir;
    const std::string oldLog = std::string("old run\r\n") + messages::normalEnd + "\r\n";
    writeFile(runLogFileName(), oldLog);
    writeFile(dir.file("song.mld"), oneLoop);
    const std::string folder = extractFilePath(runLogFileName());
    // On a thread of its own: a thread owns a Windows mutex as often as it takes it.
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
        QuietWait quiet;
        const RunLock lock(folder, quiet);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();

    CountingWait wait;
    const RunOutcome outcome = runPatch(dir.file("song.mld"), wait);
    done.set_value();
    holder.join();

    EXPECT_EQ(wait.waited, std::vector<std::string> { folder });
    EXPECT_TRUE(outcome.givenUp);
    EXPECT_FALSE(outcome.log.has_value());
    EXPECT_EQ(outcome.added, std::vector<std::string> {});
    EXPECT_EQ(readFile(runLogFileName()), oldLog);
    EXPECT_FALSE(std::filesystem::exists(pathOf(dir.file("song_lp.mld"))));
}

TEST(RunStepLog, AMelodyThatCannotBeReadRaisesAndLeavesNoLog)
{
    CleanRunLog log;
    TempDir dir;
    EXPECT_THROW(runPatch(dir.file("gone.mld")), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(runLogFileName()));
}

} // namespace
