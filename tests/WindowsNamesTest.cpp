// Real files with Windows names: code page 932 characters whose trail byte is 0x5C ("\"),
// a dot in a folder, and the program's own folder.

#include "AppUtils.h"
#include "CleanRunLog.h"
#include "FileSystem.h"
#include "Messages.h"
#include "ParamName.h"
#include "RunLog.h"
#include "TestFiles.h"
#include "TolvaneU.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr char software[] = "\x83\x5c\x83\x74\x83\x67"; // ソフト: ソ is 83 5C
constexpr char table[] = "\x95\x5c"; // 表: 95 5C

// The temporary folder as the ANSI string the program works with (its own name is ASCII).
std::string ansiFolder(const TempDir &dir)
{
    return dir.path().string() + "\\";
}

std::string makeFolder(const std::string &name)
{
    if (!CreateDirectoryA(name.c_str(), nullptr))
        throw std::runtime_error("cannot create " + name);
    return name + "\\";
}

struct PlaceCase {
    const char *label;
    std::string folder;
    std::string melody;
    std::string loopCounts; // the name the loop-count file must have
    std::string output;
};

class MelodyName : public testing::TestWithParam<PlaceCase> {
protected:
    CleanRunLog m_log;
    TempDir m_dir;
};

TEST_P(MelodyName, FindsItsLoopCountsAndGetsItsCopyBesideIt)
{
    const PlaceCase &c = GetParam();
    const std::string folder = makeFolder(ansiFolder(m_dir) + c.folder);
    writeFile(folder + c.melody, loopMelody());
    writeFile(folder + c.loopCounts, std::string("3\r\n"));

    TTolvane().PatchFile(folder + c.melody);

    EXPECT_EQ(loadRunLog().value().back(), messages::normalEnd);
    ASSERT_TRUE(fileExists(folder + c.output));
    EXPECT_EQ(readBytes(folder + c.output), patchedLoopMelody(0x09)); // count 3 from the .lpd
    EXPECT_EQ(readBytes(folder + c.melody), loopMelody());
}

INSTANTIATE_TEST_SUITE_P(Places, MelodyName,
    testing::Values(
        // ソフト\表.mld gives ソフト\表.lpd and ソフト\表_lp.mld
        PlaceCase {"trail_byte_5c_in_folder_and_name", software, std::string(table) + ".mld",
            std::string(table) + ".lpd", std::string(table) + "_lp.mld"},
        // ソフト\v1.表 gives ソフト\v1.lpd and ソフト\v1_lp.表: the 5C of 表 ends no folder
        PlaceCase {"extension_ending_in_trail_byte_5c", software, std::string("v1.") + table, "v1.lpd",
            std::string("v1_lp.") + table},
        // a.b\song: the folder's dot is no extension of the name
        PlaceCase {"dot_in_folder_name_without_extension", "a.b", "song", "song.lpd", "song_lp"}),
    ByLabel());

TEST(GetAppDir, IsTheProgramsFolderWithATrailingBackslash)
{
    const std::string appDir = GetAppDir();
    ASSERT_FALSE(appDir.empty());
    EXPECT_EQ(appDir.back(), '\\');
    EXPECT_TRUE(fileExists(appDir + "tolvane_windows_tests.exe")) << appDir;
}

// The probe copied to ソフト\表.exe: the byte 5C in 表 must not end the folder.
TEST(GetAppDir, OfAProgramWhoseNameEndsInATrailByte5c)
{
    TempDir dir;
    const std::string folder = makeFolder(ansiFolder(dir) + software);
    const std::string probe = folder + table + ".exe";
    ASSERT_TRUE(CopyFileA(TOLVANE_LOG_PROBE, probe.c_str(), TRUE));

    FILE *pipe = _popen(("\"" + probe + "\" hello").c_str(), "rb");
    ASSERT_NE(pipe, nullptr);
    char appDir[4096] = {};
    std::size_t got = std::fread(appDir, 1, sizeof appDir - 1, pipe);
    ASSERT_EQ(_pclose(pipe), 0);

    EXPECT_EQ(std::string(appDir, got), folder);
    EXPECT_EQ(readFile(folder + "tolvane.log"), "hello\r\n");
}

} // namespace
