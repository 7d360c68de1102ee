// Real files with Windows names: characters whose Shift-JIS trail byte is 0x5C ("\"), names
// in several scripts that no code page holds, a path longer than a plain Windows name, a dot
// in a folder, and the program's own folder. Names are UTF-8 inside; these cases run at more
// than one ANSI code page, with the same results.

#include "AppUtils.h"
#include "CleanRunLog.h"
#include "FileSystem.h"
#include "Messages.h"
#include "ParamName.h"
#include "RunLog.h"
#include "ScriptNames.h"
#include "TestFiles.h"
#include "TolvaneU.h"
#include "WideText.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// In Shift-JIS these end in the byte of "\\": ソ is 83 5C, 表 is 95 5C.
const std::string software = "ソフト";
const std::string table = "表";

// The temporary folder as the UTF-8 string the program works with.
std::string folderOf(const TempDir &dir) { return dir.path().u8string() + "\\"; }

// Makes `relative` ("\\" between levels) in `base`, level by level; returns it with a "\\".
std::string makeFolder(const std::string &base, const std::string &relative)
{
    for (std::size_t end = 0; end < relative.size();) {
        end = std::min(relative.find('\\', end + 1), relative.size());
        if (!std::filesystem::create_directory(pathOf(base + relative.substr(0, end))))
            throw std::runtime_error("cannot create " + base + relative.substr(0, end));
    }
    return base + relative + "\\";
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
    const std::string folder = makeFolder(folderOf(m_dir), c.folder);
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
        PlaceCase { "trail_byte_5c_in_folder_and_name", software, std::string(table) + ".mld",
            std::string(table) + ".lpd", std::string(table) + "_lp.mld" },
        // ソフト\v1.表 gives ソフト\v1.lpd and ソフト\v1_lp.表: the 5C of 表 ends no folder
        PlaceCase { "extension_ending_in_trail_byte_5c", software, std::string("v1.") + table,
            "v1.lpd", std::string("v1_lp.") + table },
        // a.b\song: the folder's dot is no extension of the name
        PlaceCase { "dot_in_folder_name_without_extension", "a.b", "song", "song.lpd", "song_lp" },
        // no code page holds these names, and 🎵 is two UTF-16 units
        PlaceCase { "every_script", everyScript, everyScript + ".mld", everyScript + ".lpd",
            everyScript + "_lp.mld" },
        // 12 levels of about 25 characters: far over 260 from the drive to the melody
        PlaceCase { "longer_than_260_characters", nestedFolders(everyScript, 12, "\\"),
            everyScript + ".mld", everyScript + ".lpd", everyScript + "_lp.mld" }),
    ByLabel());

TEST(GetAppDir, IsTheProgramsFolderWithATrailingBackslash)
{
    const std::string appDir = GetAppDir();
    ASSERT_FALSE(appDir.empty());
    EXPECT_EQ(appDir.back(), '\\');
    EXPECT_TRUE(fileExists(appDir + "tolvane_windows_tests.exe")) << appDir;
}

struct ProgramCase {
    const char *label;
    std::string folder;
    std::string program; // without ".exe"
};

class ProgramFolder : public testing::TestWithParam<ProgramCase> { };

// The probe copied there and run: its GetAppDir is its folder, and its log lands there.
TEST_P(ProgramFolder, IsWhereTheProgramsLogGoes)
{
    TempDir dir;
    const std::string folder = makeFolder(folderOf(dir), GetParam().folder);
    const std::string probe = folder + GetParam().program + ".exe";
    ASSERT_TRUE(CopyFileW(toWide(TOLVANE_LOG_PROBE).c_str(), toWide(probe).c_str(), TRUE));

    FILE *pipe = _wpopen(toWide("\"" + probe + "\" hello").c_str(), L"rb");
    ASSERT_NE(pipe, nullptr);
    char appDir[4096] = {};
    std::size_t got = std::fread(appDir, 1, sizeof appDir - 1, pipe);
    ASSERT_EQ(_pclose(pipe), 0);

    EXPECT_EQ(std::string(appDir, got), folder);
    EXPECT_EQ(readFile(folder + "tolvane.log"), "hello\r\n");
}

INSTANTIATE_TEST_SUITE_P(Places, ProgramFolder,
    testing::Values(
        // ソフト\表.exe: the byte 5C in the Shift-JIS of 表 never ended the folder either
        ProgramCase { "trail_byte_5c", software, table },
        ProgramCase { "every_script", everyScript, everyScript }),
    ByLabel());

} // namespace
