#include "FileNames.h"
#include "ParamName.h"
#include "TolvaneU.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct NameCase {
    const char *label;
    std::string fileName;
    std::string path;
    std::string name;
    std::string extension;
    std::string withLpd; // changeFileExt(fileName, ".lpd")
    std::string output; // outputFileName(fileName)
};

class FileNamePieces : public testing::TestWithParam<NameCase> { };

TEST_P(FileNamePieces, SplitsWholeCharacters)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(extractFilePath(c.fileName), c.path);
    EXPECT_EQ(extractFileName(c.fileName), c.name);
    EXPECT_EQ(extractFileExt(c.fileName), c.extension);
    EXPECT_EQ(changeFileExt(c.fileName, ".lpd"), c.withLpd);
    EXPECT_EQ(outputFileName(c.fileName), c.output);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNamePieces,
    testing::Values(
        NameCase {"plain", "/midi/song.mld", "/midi/", "song.mld", ".mld", "/midi/song.lpd", "/midi/song_lp.mld"},
        NameCase {"no_folder", "song.mld", "", "song.mld", ".mld", "song.lpd", "song_lp.mld"},
        NameCase {"no_extension", "/midi/song", "/midi/", "song", "", "/midi/song.lpd", "/midi/song_lp"},
        NameCase {"last_dot_counts", "/m/a.b.mld", "/m/", "a.b.mld", ".mld", "/m/a.b.lpd", "/m/a.b_lp.mld"},
        NameCase {"dot_in_folder_is_no_extension", "/m/a.b/song", "/m/a.b/", "song", "", "/m/a.b/song.lpd", "/m/a.b/song_lp"},
        NameCase {"name_is_all_extension", "/m/.mld", "/m/", ".mld", ".mld", "/m/.lpd", "/m/_lp.mld"},
        NameCase {"trailing_dot", "/m/song.", "/m/", "song.", ".", "/m/song.lpd", "/m/song_lp."},
        NameCase {"folder_only", "/m/", "/m/", "", "", "/m/.lpd", "/m/_lp"},
        // 曲/歌.mld in UTF-8: no byte of a multi-byte character is "/" or ".".
        NameCase {"utf8", "/\xe6\x9b\xb2/\xe6\xad\x8c.mld", "/\xe6\x9b\xb2/", "\xe6\xad\x8c.mld", ".mld",
            "/\xe6\x9b\xb2/\xe6\xad\x8c.lpd", "/\xe6\x9b\xb2/\xe6\xad\x8c_lp.mld"}
#ifndef _WIN32
        ,
        // Only "/" ends a folder here; a colon or backslash is part of the name.
        NameCase {"colon_is_a_character", "C:song.mld", "", "C:song.mld", ".mld", "C:song.lpd", "C:song_lp.mld"},
        NameCase {"backslash_is_a_character", "/m/a\\b.mld", "/m/", "a\\b.mld", ".mld", "/m/a\\b.lpd", "/m/a\\b_lp.mld"}
#endif
        ),
    tolvane::test::ByLabel());

} // namespace
