// The one place where text crosses into Windows: UTF-8 and UTF-16, Shift-JIS from code page
// 932 whatever the ANSI code page, and the long form of a name for the file functions. These
// run at more than one ANSI code page.

#include "ParamName.h"
#include "ScriptNames.h"
#include "WideText.h"
#include "WindowTexts.h"
#include "WindowsApi.h"
#include "WindowsFileName.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct WideRow {
    const char *label;
    std::string utf8;
    std::wstring wide;
};

class WideText : public testing::TestWithParam<WideRow> { };

TEST_P(WideText, GoesBothWaysWhole)
{
    EXPECT_EQ(toWide(GetParam().utf8), GetParam().wide);
    EXPECT_EQ(toUtf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, WideText,
    testing::Values(WideRow { "empty", "", L"" },
        WideRow { "ascii", "C:\\midi\\song.mld", L"C:\\midi\\song.mld" },
        // 🎵 is U+1F3B5: four bytes in UTF-8, a surrogate pair in UTF-16
        WideRow { "outside_the_bmp", "\xf0\x9f\x8e\xb5", L"\xd83c\xdfb5" },
        WideRow { "every_script", everyScript,
            L"\x7740\x30e1\x30ed \x041c\x0435\x043b\x043e\x0434\x0438\x044f d\x00e9j\x00e0 vu "
            L"\xd83c\xdfb5" }),
    ByLabel());

TEST(WideText, ByteThatIsNoUtf8BecomesTheReplacementCharacter)
{
    EXPECT_EQ(toWide("a\xff"
                     "b"),
        L"a\xfffd"
        L"b");
}

struct ShiftJisRow {
    const char *label;
    std::string bytes;
    std::wstring wide;
};

class ShiftJisText : public testing::TestWithParam<ShiftJisRow> { };

TEST_P(ShiftJisText, IsReadAsCodePage932)
{
    EXPECT_EQ(shiftJisToWide(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, ShiftJisText,
    testing::Values(ShiftJisRow { "filter_description", windowTexts::mldFileDescription,
                        L"MLD\x30d5\x30a1\x30a4\x30eb" },
        ShiftJisRow {
            "memo_font", windowTexts::memoFontName, L"\xff2d\xff33 \x30b4\x30b7\x30c3\x30af" },
        // MLDファイルを開いてループポイントを入れる
        ShiftJisRow { "tool_button_name", windowTexts::toolButtonName,
            L"MLD\x30d5\x30a1\x30a4\x30eb\x3092\x958b\x3044\x3066\x30eb\x30fc\x30d7\x30dd"
            L"\x30a4\x30f3\x30c8\x3092\x5165\x308c\x308b" },
        // 実行ログ
        ShiftJisRow { "memo_name", windowTexts::memoName, L"\x5b9f\x884c\x30ed\x30b0" },
        // 再生, 停止: the second button's names; 止 is 8E 7E, whose trail byte is "~"
        ShiftJisRow { "play_button_name", windowTexts::playButtonName, L"\x518d\x751f" },
        ShiftJisRow { "stop_button_name", windowTexts::stopButtonName, L"\x505c\x6b62" },
        // 他の処理が終わるのを待っています。プログラムのフォルダ：
        ShiftJisRow { "waiting_for_turn", windowTexts::waitingForTurn,
            L"\x4ed6\x306e\x51e6\x7406\x304c\x7d42\x308f\x308b\x306e\x3092\x5f85\x3063\x3066\x3044"
            L"\x307e\x3059\x3002\x30d7\x30ed\x30b0\x30e9\x30e0\x306e\x30d5\x30a9\x30eb\x30c0"
            L"\xff1a" },
        // 表 is 95 5C: the trail byte is the one of "\\"
        ShiftJisRow { "trail_byte_5c", "\x95\x5c\\", L"\x8868\\" },
        ShiftJisRow { "half_width_katakana", "\xb1", L"\xff71" }),
    ByLabel());

struct FileApiRow {
    const char *label;
    std::string name;
    std::wstring expected;
};

class FileApiName : public testing::TestWithParam<FileApiRow> { };

TEST_P(FileApiName, IsPlainOrTheLongForm)
{
    EXPECT_EQ(toFileApiName(GetParam().name), GetParam().expected);
}

const std::string longFolder = std::string(250, 'x');
const std::wstring longWideFolder = std::wstring(250, L'x');

INSTANTIATE_TEST_SUITE_P(Names, FileApiName,
    testing::Values(
        FileApiRow { "short_stays_as_it_is", "C:\\midi\\song.mld", L"C:\\midi\\song.mld" },
        // The plain form ends at a folder's limit: 260 less an 8.3 name and the NUL.
        FileApiRow { "247_characters_stay_as_they_are", "C:\\" + std::string(244, 'x'),
            L"C:\\" + std::wstring(244, L'x') },
        FileApiRow { "248_characters_take_the_long_form", "C:\\" + std::string(245, 'x'),
            L"\\\\?\\C:\\" + std::wstring(245, L'x') },
        // "//?/" is no long form of its own: "/" is made "\", and the prefix is not doubled.
        FileApiRow { "long_written_with_slashes_after_the_prefix",
            "//?/C:/" + longFolder + "/song.mld", L"\\\\?\\C:\\" + longWideFolder + L"\\song.mld" },
        // A device's name goes as it is: the long form would make it a file's.
        FileApiRow {
            "long_device_name", "\\\\.\\C:\\" + longFolder, L"\\\\.\\C:\\" + longWideFolder },
        FileApiRow { "long_full_name", "C:\\" + longFolder + "\\song.mld",
            L"\\\\?\\C:\\" + longWideFolder + L"\\song.mld" },
        // the long form takes no "/" or "..": they are resolved first
        FileApiRow { "long_with_slashes_and_dots", "C:/" + longFolder + "/other/../song.mld",
            L"\\\\?\\C:\\" + longWideFolder + L"\\song.mld" },
        FileApiRow { "long_on_a_share", "\\\\server\\share\\" + longFolder + "\\song.mld",
            L"\\\\?\\UNC\\server\\share\\" + longWideFolder + L"\\song.mld" },
        FileApiRow {
            "long_form_already", "\\\\?\\C:\\" + longFolder, L"\\\\?\\C:\\" + longWideFolder }),
    ByLabel());

// A relative name is made full only when it is long: from the working folder, or from the
// current folder of its drive.
struct RelativeRow {
    const char *label;
    std::string name; // after the working folder's drive letter when `onDrive`
    bool onDrive;
    std::wstring fullTail; // after the working folder; nothing: the name stays as it is
};

class RelativeFileApiName : public testing::TestWithParam<RelativeRow> { };

TEST_P(RelativeFileApiName, IsMadeFullOnlyWhenLong)
{
    wchar_t folder[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
    ASSERT_GT(length, 2u);
    ASSERT_LT(length, DWORD { MAX_PATH });
    std::wstring workingFolder(folder, length);
    if (workingFolder.back() == L'\\')
        workingFolder.pop_back(); // a drive's root, "Z:\"
    const RelativeRow &row = GetParam();
    const std::string name = row.onDrive ? toUtf8(workingFolder.substr(0, 2)) + row.name : row.name;

    const std::wstring expected
        = row.fullTail.empty() ? toWide(name) : L"\\\\?\\" + workingFolder + row.fullTail;
    EXPECT_EQ(toFileApiName(name), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, RelativeFileApiName,
    testing::Values(RelativeRow { "short_stays_relative", "midi\\song.mld", false, L"" },
        RelativeRow {
            "long", longFolder + "\\song.mld", false, L"\\" + longWideFolder + L"\\song.mld" },
        RelativeRow { "short_on_the_drive_stays_relative", "midi\\song.mld", true, L"" },
        RelativeRow { "long_on_the_drive", longFolder + "\\song.mld", true,
            L"\\" + longWideFolder + L"\\song.mld" }),
    ByLabel());

} // namespace
