#include "FileNames.h"
#include "ParamName.h"
#include "TolvaneU.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The shared rows are written with "/"; on Windows the folder delimiter is "\\" instead
// (no trail byte of a two-byte character is ever "/", so this cannot split one).
NameCase native(NameCase c)
{
#ifdef _WIN32
    for (std::string *text : { &c.fileName, &c.path, &c.name, &c.extension, &c.withLpd, &c.output })
        std::replace(text->begin(), text->end(), '/', '\\');
#endif
    return c;
}

class FileNamePieces : public testing::TestWithParam<NameCase> { };

TEST_P(FileNamePieces, SplitsWholeCharacters)
{
    const NameCase c = native(GetParam());
    EXPECT_EQ(extractFilePath(c.fileName), c.path);
    EXPECT_EQ(extractFileName(c.fileName), c.name);
    EXPECT_EQ(extractFileExt(c.fileName), c.extension);
    EXPECT_EQ(changeFileExt(c.fileName, ".lpd"), c.withLpd);
    EXPECT_EQ(outputFileName(c.fileName), c.output);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNamePieces,
    testing::Values(NameCase { "plain", "/midi/song.mld", "/midi/", "song.mld", ".mld",
                        "/midi/song.lpd", "/midi/song_lp.mld" },
        NameCase { "no_folder", "song.mld", "", "song.mld", ".mld", "song.lpd", "song_lp.mld" },
        NameCase {
            "no_extension", "/midi/song", "/midi/", "song", "", "/midi/song.lpd", "/midi/song_lp" },
        NameCase { "last_dot_counts", "/m/a.b.mld", "/m/", "a.b.mld", ".mld", "/m/a.b.lpd",
            "/m/a.b_lp.mld" },
        NameCase { "dot_in_folder_is_no_extension", "/m/a.b/song", "/m/a.b/", "song", "",
            "/m/a.b/song.lpd", "/m/a.b/song_lp" },
        NameCase {
            "name_is_all_extension", "/m/.mld", "/m/", ".mld", ".mld", "/m/.lpd", "/m/_lp.mld" },
        NameCase { "trailing_dot", "/m/song.", "/m/", "song.", ".", "/m/song.lpd", "/m/song_lp." },
        NameCase { "folder_only", "/m/", "/m/", "", "", "/m/.lpd", "/m/_lp" }
#ifdef _WIN32
        ,
        // Names are UTF-8, as on every system. In Shift-JIS the trail byte of 表 (95 5C) and of
        // ソ (83 5C) is a "\\"; in UTF-8 no byte of either is ASCII, and none ends a folder.
        // C:\midi\表.mld
        NameCase { "trail_byte_5c_in_the_name", "C:\\midi\\表.mld", "C:\\midi\\", "表.mld", ".mld",
            "C:\\midi\\表.lpd", "C:\\midi\\表_lp.mld" },
        // 表.mld with no folder: the name's first character ended in 5C
        NameCase { "trail_byte_5c_first", "表.mld", "", "表.mld", ".mld", "表.lpd", "表_lp.mld" },
        // 表 alone: a name ending in the character is no folder
        NameCase { "trail_byte_5c_last", "表", "", "表", "", "表.lpd", "表_lp" },
        // v1.表: the extension is the dot and 表
        NameCase { "extension_ending_in_trail_byte_5c", "v1.表", "", "v1.表", ".表", "v1.lpd",
            "v1_lp.表" },
        // ソフト\ソフト: a file in a folder of the same name
        NameCase { "trail_byte_5c_in_folder_and_name", "ソフト\\ソフト", "ソフト\\", "ソフト", "",
            "ソフト\\ソフト.lpd", "ソフト\\ソフト_lp" },
        // ソフト\表.mld, the folder and the name of the window's test
        NameCase { "trail_byte_5c_folder_then_name", "C:\\ソフト\\表.mld", "C:\\ソフト\\", "表.mld",
            ".mld", "C:\\ソフト\\表.lpd", "C:\\ソフト\\表_lp.mld" },
        // no code page holds all of these; 🎵 is four bytes in UTF-8
        NameCase { "every_script", "C:\\Песня\\着メロ déjà vu 🎵.mld", "C:\\Песня\\",
            "着メロ déjà vu 🎵.mld", ".mld", "C:\\Песня\\着メロ déjà vu 🎵.lpd",
            "C:\\Песня\\着メロ déjà vu 🎵_lp.mld" },
        NameCase { "drive_and_folder", "C:\\midi\\song.mld", "C:\\midi\\", "song.mld", ".mld",
            "C:\\midi\\song.lpd", "C:\\midi\\song_lp.mld" },
        // A drive letter alone ends the directory part: C: is where the name is looked up.
        NameCase { "drive_relative", "C:song.mld", "C:", "song.mld", ".mld", "C:song.lpd",
            "C:song_lp.mld" },
        NameCase { "dot_in_drive_relative_folder", "C:a.b\\song", "C:a.b\\", "song", "",
            "C:a.b\\song.lpd", "C:a.b\\song_lp" }
#else
        ,
        // 曲/歌.mld in UTF-8: no byte of a multi-byte character is "/" or ".".
        NameCase { "utf8", "/\xe6\x9b\xb2/\xe6\xad\x8c.mld", "/\xe6\x9b\xb2/", "\xe6\xad\x8c.mld",
            ".mld", "/\xe6\x9b\xb2/\xe6\xad\x8c.lpd", "/\xe6\x9b\xb2/\xe6\xad\x8c_lp.mld" },
        // Only "/" ends a folder here; a colon or backslash is part of the name.
        NameCase { "colon_is_a_character", "C:song.mld", "", "C:song.mld", ".mld", "C:song.lpd",
            "C:song_lp.mld" },
        NameCase { "backslash_is_a_character", "/m/a\\b.mld", "/m/", "a\\b.mld", ".mld",
            "/m/a\\b.lpd", "/m/a\\b_lp.mld" }
#endif
        ),
    tolvane::test::ByLabel());

} // namespace
