/*
 * Checks the table of four loop counts at two levels: made from lines of text, and read from the
 * file that belongs to a melody. Entries hold the count minus one, so the expected numbers are one
 * below the lines.
 */
#include "LoopCounts.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tolvane;

namespace {

struct CountCase {
    const char *label;
    std::string line;
    std::uint8_t stored; // table entry: (count - 1) mod 256
};

class LoopCountLine : public testing::TestWithParam<CountCase> { };

TEST_P(LoopCountLine, StoresCountMinusOne)
{
    LoopCountTable table = loopCountsFromLines({ GetParam().line });
    EXPECT_EQ(table[0], GetParam().stored) << '"' << GetParam().line << '"';
    EXPECT_EQ(table[1], 1); // untouched entries keep the start value
}

// The subtraction wraps in a byte: 0 gives -1, stored as 255, and 257 gives 256, stored as 0. A
// line that is no number counts as 2 and so stores 1, the same as an entry no line has set.
INSTANTIATE_TEST_SUITE_P(Lines, LoopCountLine,
    testing::Values(CountCase { "three", "3", 2 }, CountCase { "zero_wraps_to_255", "0", 255 },
        CountCase { "seventeen", "17", 16 }, CountCase { "minus_one", "-1", 254 },
        CountCase { "two_hundred_fifty_seven_wraps", "257", 0 },
        CountCase { "int32_min_wraps", "-2147483648", 255 },
        CountCase { "empty_counts_as_two", "", 1 }, CountCase { "letters_count_as_two", "abc", 1 },
        CountCase { "trailing_blank_counts_as_two", "5 ", 1 },
        CountCase { "leading_blank", " 5", 4 }, CountCase { "hex_dollar", "$10", 15 },
        CountCase { "hex_all_ones", "$FFFFFFFF", 254 },
        CountCase { "nine_hex_digits_count_as_two", "$1FFFFFFFF", 1 }),
    tolvane::test::ByLabel());

TEST(LoopCounts, LinesFillTheTableInOrderAndLinesPastTheFourthAreIgnored)
{
    EXPECT_EQ(
        loopCountsFromLines({ "3", "4", "5", "6", "7", "8" }), (LoopCountTable { 2, 3, 4, 5 }));
    // Entries without a line keep their start value of 1.
    EXPECT_EQ(loopCountsFromLines({ "3" }), (LoopCountTable { 2, 1, 1, 1 }));
    EXPECT_EQ(loopCountsFromLines({}), defaultLoopCounts);
}

TEST(LoopCounts, FileBesideTheMelodyWithTheLpdExtension)
{
    test::TempDir dir;
    // A lone CR, a lone LF and the pair CR LF each end one line, so the lines are 3, 4, an empty
    // one and $10. The empty line still takes its place in the table: it stores 1, and $10 fills
    // the fourth entry with 15.
    test::writeFile(dir.file("song.lpd"), std::string("3\r4\n\r\n$10"));
    EXPECT_EQ(readLoopCounts(dir.file("song.mld")), (LoopCountTable { 2, 3, 1, 15 }));
    EXPECT_EQ(readLoopCounts(dir.file("other.mld")), defaultLoopCounts);
}

TEST(LoopCounts, AFolderNamedLikeTheFileDoesNotCount)
{
    test::TempDir dir;
    // The name exists but cannot be read as a file; the result must be the default table and not
    // an error.
    std::filesystem::create_directory(dir.file("song.lpd"));
    EXPECT_EQ(readLoopCounts(dir.file("song.mld")), defaultLoopCounts);
}

} // namespace
