/*
 * Pins down how text is cut into lines and how breaks are stripped from its end. Tables of input
 * and exact expected result drive the in-memory checks, one test per row. The loading tests go
 * through real files in a temporary folder of their own, which goes when the test ends.
 */
#include "TextLines.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace tolvane;

namespace {

struct LinesCase {
    const char *label;
    std::string text;
    std::vector<std::string> lines;
};

class SplitTextLines : public testing::TestWithParam<LinesCase> { };

TEST_P(SplitTextLines, BreaksAtCrLfAndCrLf)
{
    // The size goes along with the pointer, so bytes after a NUL are within the splitter's reach
    // and dropping them is its own doing.
    const LinesCase &c = GetParam();
    EXPECT_EQ(splitTextLines(c.text.data(), c.text.size()), c.lines);
}

using Lines = std::vector<std::string>;

// In "1\n\r2" the LF ends "1" and the CR then ends an empty line, giving "1", "", "2". The NUL
// rows pass a length, as a plain literal would stop at the NUL; "\0" and "5" are separate literals
// because "\05" would be one octal escape.
INSTANTIATE_TEST_SUITE_P(Texts, SplitTextLines,
    testing::Values(LinesCase { "crlf", "1\r\n2\r\n", Lines { "1", "2" } },
        LinesCase { "lf", "1\n2\n", Lines { "1", "2" } },
        LinesCase { "cr", "1\r2\r", Lines { "1", "2" } },
        LinesCase { "last_line_without_break", "1\n2", Lines { "1", "2" } },
        LinesCase { "empty_lines_kept", "1\r\n\r\n3", Lines { "1", "", "3" } },
        LinesCase { "lf_cr_is_two_breaks", "1\n\r2", Lines { "1", "", "2" } },
        LinesCase { "lone_break", "\n", Lines { "" } }, LinesCase { "empty_text", "", Lines {} },
        LinesCase { "nul_ends_text", std::string("1\n2\0\n3\n", 7), Lines { "1", "2" } },
        LinesCase { "nul_first",
            std::string("\0"
                        "5",
                2),
            Lines {} }),
    tolvane::test::ByLabel());

struct BreaksCase {
    const char *label;
    std::string text;
    std::string stripped;
};

class WithoutTrailingBreaks : public testing::TestWithParam<BreaksCase> { };

TEST_P(WithoutTrailingBreaks, StripsOnlyTheEnd)
{
    EXPECT_EQ(withoutTrailingBreaks(GetParam().text), GetParam().stripped);
}

// Spaces among the trailing breaks go too, so "\r\n \n" becomes empty, while the leading space of
// " a\r\nb\r\n" stays.
INSTANTIATE_TEST_SUITE_P(Texts, WithoutTrailingBreaks,
    testing::Values(
        BreaksCase { "system_message_crlf", "Access is denied.\r\n", "Access is denied." },
        BreaksCase { "space_before_the_break", "The file exists. \r\n", "The file exists." },
        BreaksCase { "lf", "No such file\n\n", "No such file" },
        BreaksCase { "breaks_inside_stay", " a\r\nb\r\n", " a\r\nb" },
        BreaksCase { "nothing_to_strip", "Cannot save", "Cannot save" },
        BreaksCase { "only_breaks", "\r\n \n", "" }, BreaksCase { "empty", "", "" }),
    tolvane::test::ByLabel());

TEST(LoadTextLines, ReadsAFile)
{
    test::TempDir dir;
    // Written in binary, so the CR LF pairs reach the disk unchanged on every system.
    test::writeFile(dir.file("counts.lpd"), std::string("3\r\n 5\r\n"));
    EXPECT_EQ(loadTextLines(dir.file("counts.lpd")), (Lines { "3", " 5" }));
}

TEST(LoadTextLines, MissingFileRaisesNamingIt)
{
    test::TempDir dir;
    const std::string name = dir.file("absent.lpd");
    try {
        loadTextLines(name);
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        // Comparing with a std::errc condition lets the error's category map its own number, so no
        // platform's code is spelled out.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

} // namespace
