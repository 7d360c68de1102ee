// Sharing modes: the melody and its loop-count file are read with read sharing only, so one
// that another program holds open for writing does not open; the log is written with read
// sharing only; the output is renamed into place, which a program holding it open stops.

#include "CleanRunLog.h"
#include "Messages.h"
#include "ParamName.h"
#include "RunLog.h"
#include "TestFiles.h"
#include "TolvaneU.h"
#include "WideText.h"
#include "WindowsError.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class Sharing : public testing::Test {
protected:
    std::string melody() const { return m_dir.file("song.mld"); }
    std::string loopCounts() const { return m_dir.file("song.lpd"); }
    std::string output() const { return m_dir.file("song_lp.mld"); }

    CleanRunLog m_log;
    TempDir m_dir;
};

enum class Held { Melody, LoopCounts };

struct InputCase {
    const char *label;
    Held held;
    DWORD access; // the other program's
    bool raises;
};

class HeldInput : public Sharing, public testing::WithParamInterface<InputCase> { };

TEST_P(HeldInput, IsReadUnlessHeldForWriting)
{
    const InputCase &c = GetParam();
    writeFile(melody(), loopMelody());
    writeFile(loopCounts(), std::string("3\r\n"));
    const std::string heldName = c.held == Held::Melody ? melody() : loopCounts();
    OtherHandle other(heldName, c.access);

    std::optional<std::system_error> raised;
    try {
        TTolvane().PatchFile(melody());
    } catch (const std::system_error &error) {
        raised = error;
    }

    if (c.raises) {
        ASSERT_TRUE(raised.has_value()) << "no exception";
        EXPECT_NE(std::string(raised->what()).find("\"" + heldName + "\""), std::string::npos)
            << raised->what();
        EXPECT_EQ(raised->code(), std::error_code(ERROR_SHARING_VIOLATION, windowsCategory()));
        EXPECT_FALSE(loadRunLog().has_value()); // raised before anything was logged
        EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.lpd", "song.mld" }));
    } else {
        ASSERT_FALSE(raised.has_value()) << raised->what();
        EXPECT_EQ(loadRunLog().value().back(), messages::normalEnd);
        EXPECT_EQ(readBytes(output()), patchedLoopMelody(0x09));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HeldInput,
    testing::Values(
        InputCase { "melody_held_for_writing_raises", Held::Melody, GENERIC_WRITE, true },
        InputCase { "loop_counts_held_for_writing_raise", Held::LoopCounts, GENERIC_WRITE, true },
        InputCase { "melody_held_for_reading_is_read", Held::Melody, GENERIC_READ, false },
        InputCase {
            "loop_counts_held_for_reading_are_read", Held::LoopCounts, GENERIC_READ, false }),
    ByLabel());

struct LogCase {
    const char *label;
    DWORD access; // the other program's
    bool raises;
};

class HeldLog : public Sharing, public testing::WithParamInterface<LogCase> { };

TEST_P(HeldLog, IsWrittenWithReadSharingOnly)
{
    writeFile(runLogFileName(), std::string("old\r\n"));
    {
        OtherHandle other(runLogFileName(), GetParam().access);
        if (GetParam().raises) {
            try {
                WriteLog("new");
                FAIL() << "no exception";
            } catch (const std::system_error &error) {
                EXPECT_NE(std::string(error.what()).find("\"" + runLogFileName() + "\""),
                    std::string::npos)
                    << error.what();
                EXPECT_EQ(
                    error.code(), std::error_code(ERROR_SHARING_VIOLATION, windowsCategory()));
            }
        } else {
            WriteLog("new");
        }
    }
    EXPECT_EQ(readFile(runLogFileName()), GetParam().raises ? "old\r\n" : "old\r\nnew\r\n");
}

INSTANTIATE_TEST_SUITE_P(Log, HeldLog,
    testing::Values(LogCase { "held_for_writing_raises", GENERIC_WRITE, true },
        LogCase { "held_for_reading_is_written", GENERIC_READ, false }),
    ByLabel());

// A program reading an earlier output without delete sharing stops the rename: the run ends
// silently, the earlier output is as it was and no temporary file is left.
TEST_F(Sharing, AnOutputHeldOpenIsKeptAndNoTemporaryFileIsLeft)
{
    writeFile(melody(), loopMelody());
    writeFile(output(), std::string("earlier output"));
    {
        OtherHandle reader(output(), GENERIC_READ, FILE_SHARE_READ);
        TTolvane().PatchFile(melody());
    }
    EXPECT_EQ(loadRunLog().value().back(), "LOOP-CNT:1");
    EXPECT_EQ(readFile(output()), "earlier output");
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld", "song_lp.mld" }));
}

// A read-only earlier output is not replaced: MoveFileEx refuses a read-only target, as a
// plain create would refuse to open it. The run ends silently and the output stays read-only.
TEST_F(Sharing, AReadOnlyOutputIsKeptAndNoTemporaryFileIsLeft)
{
    writeFile(melody(), loopMelody());
    writeFile(output(), std::string("earlier output"));
    ASSERT_TRUE(SetFileAttributesW(toWide(output()).c_str(), FILE_ATTRIBUTE_READONLY));
    TTolvane().PatchFile(melody());
    const DWORD attributes = GetFileAttributesW(toWide(output()).c_str());
    SetFileAttributesW(
        toWide(output()).c_str(), FILE_ATTRIBUTE_NORMAL); // so that the folder can go
    EXPECT_EQ(loadRunLog().value().back(), "LOOP-CNT:1");
    EXPECT_EQ(readFile(output()), "earlier output");
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld", "song_lp.mld" }));
}

} // namespace
