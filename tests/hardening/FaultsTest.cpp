// Real faults around a run, made with real files: the run log that cannot be created or
// written, a melody or loop-count file that is a folder or a link to a file that is gone, and
// inputs far larger than any melody.

#include "CleanRunLog.h"
#include "ParamName.h"
#include "PatchRun.h"
#include "SmallWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <system_error>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

class Faults : public testing::Test {
protected:
    std::string melody() const { return m_dir.file("song.mld"); }
    std::string output() const { return m_dir.file("song_lp.mld"); }
    std::vector<std::string> logLines() const { return loadRunLog().value(); }

    CleanRunLog m_log;
    TempDir m_dir;
};

// The log that cannot be created or written stops the run at its first line, without a word.
struct LogFault {
    std::string label;
    std::function<void()> breakTheLog;
    bool leavesALogFile;
};

class UnwritableLog : public Faults, public testing::WithParamInterface<LogFault> { };

TEST_P(UnwritableLog, EndsTheRunSilentlyWithNoOutput)
{
    GetParam().breakTheLog();
    writeFile(melody(), smallWorld());
    EXPECT_NO_THROW(TTolvane().PatchFile(melody()));
    EXPECT_THROW(WriteLog("--- HeaderChunk ---"), std::system_error);
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld" }));
    EXPECT_EQ(readBytes(melody()), smallWorld());
    EXPECT_EQ(loadRunLog().has_value(), GetParam().leavesALogFile);
}

INSTANTIATE_TEST_SUITE_P(Logs, UnwritableLog,
    testing::Values(LogFault { "AFolderNamedTolvaneLogIsNoLog",
                        [] { fs::create_directory(runLogFileName()); }, false },
        LogFault { "ALogLinkedToDevFullCannotBeWritten",
            [] { fs::create_symlink("/dev/full", runLogFileName()); }, true },
        LogFault { "ALogThatIsAFifoWithoutAReaderDoesNotHang",
            [] { ASSERT_EQ(mkfifo(runLogFileName().c_str(), 0600), 0); }, true }),
    ByLabel());

// A melody name that cannot be read raises, naming the file, before anything is logged.
struct NoMelody {
    std::string label;
    std::function<void(const TempDir &)> makeIt;
};

class UnreadableMelody : public Faults, public testing::WithParamInterface<NoMelody> { };

TEST_P(UnreadableMelody, RaisesNamingItAndLogsNothing)
{
    GetParam().makeIt(m_dir);
    try {
        TTolvane().PatchFile(melody());
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_NE(std::string(error.what()).find(melody()), std::string::npos) << error.what();
    }
    EXPECT_FALSE(loadRunLog().has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(output())));
}

INSTANTIATE_TEST_SUITE_P(Melodies, UnreadableMelody,
    testing::Values(NoMelody { "AFolder",
                        [](const TempDir &dir) { fs::create_directory(dir.file("song.mld")); } },
        NoMelody { "ALinkToAFileThatVanished",
            [](const TempDir &dir) {
                writeFile(dir.file("gone.mld"), smallWorld());
                fs::create_symlink(dir.file("gone.mld"), dir.file("song.mld"));
                fs::remove(dir.file("gone.mld"));
            } }),
    ByLabel());

// A loop-count name that is no file does not count as existing: every loop gets the default.
class NoLoopCountFile : public Faults, public testing::WithParamInterface<NoMelody> { };

TEST_P(NoLoopCountFile, GivesTheDefaultCounts)
{
    GetParam().makeIt(m_dir);
    writeFile(melody(), smallWorld());
    TTolvane().PatchFile(melody());
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LOOP-CNT:1"), 2);
    EXPECT_EQ(lines.back(), messages::normalEnd);
}

INSTANTIATE_TEST_SUITE_P(LoopCounts, NoLoopCountFile,
    testing::Values(NoMelody { "AFolder",
                        [](const TempDir &dir) { fs::create_directory(dir.file("song.lpd")); } },
        NoMelody { "ALinkToAFileThatVanished",
            [](const TempDir &dir) {
                fs::create_symlink(dir.file("gone.lpd"), dir.file("song.lpd"));
            } },
        NoMelody { "AFifoWithoutAWriterReadsAsEmpty",
            [](const TempDir &dir) { ASSERT_EQ(mkfifo(dir.file("song.lpd").c_str(), 0600), 0); } }),
    ByLabel());

TEST_F(Faults, AMelodyThatIsAFifoWithoutAWriterReadsAsEmptyInsteadOfHanging)
{
    ASSERT_EQ(mkfifo(melody().c_str(), 0600), 0);
    TTolvane().PatchFile(melody());
    EXPECT_EQ(
        logLines(), (std::vector<std::string> { "--- HeaderChunk ---", messages::structureError }));
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld" }));
}

TEST_F(Faults, AMillionLineLoopCountFileUsesItsFirstLines)
{
    std::string counts = "3\r\n0\r\n";
    counts.reserve(counts.size() + 3 * 1000000);
    for (int line = 2; line < 1000000; ++line)
        counts += "7\r\n";
    EXPECT_EQ(patchOnDisk(m_dir, smallWorld(), counts), "");
    const std::vector<std::string> lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LOOP-CNT:2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LOOP-CNT:255"), lines.end());
}

TEST_F(Faults, AHundredMegabyteMelodyIsPatchedWhole)
{
    // Zero bytes are note events; with a note extension of 65533 each takes 64 KiB, so the walk
    // crosses 100 MiB in 1600 steps.
    writeLargeMelody(melody(), 1600);
    const Bytes input = readBytes(melody());
    ASSERT_GT(input.size(), std::size_t(100) << 20);

    TTolvane().PatchFile(melody());

    std::optional<Bytes> patched = readBytes(output());
    EXPECT_EQ(runViolation(input, readBytes(melody()), patched, readFile(runLogFileName()),
                  defaultLoopCounts),
        "");
    EXPECT_EQ(std::vector<std::uint8_t>(patched->end() - 6, patched->end()),
        (std::vector<std::uint8_t> { 0xDD, 0x00, 0x00, 0xFF, 0xDD, 0x05 }));
}

} // namespace
