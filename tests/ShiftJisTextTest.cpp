// Shift-JIS bytes as UTF-8, from code page 932 itself: the same text on Linux (iconv) and on
// Windows at every ANSI code page (the Win32 converters), with U+FFFD for every byte or pair
// that is no character, and nothing dropped.

#include "ShiftJisText.h"

#include "ParamName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tolvane;

#define FFFD "\xEF\xBF\xBD"

struct TextCase {
    const char *label;
    std::string bytes;
    std::string utf8;
};

class ShiftJisToUtf8 : public testing::TestWithParam<TextCase> { };

TEST_P(ShiftJisToUtf8, GivesTheTextOfCodePage932)
{
    EXPECT_EQ(shiftJisToUtf8(GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, ShiftJisToUtf8,
    testing::Values(TextCase { "empty", "", "" },
        TextCase { "ascii_as_it_is", "Song 1 (c) 2001", "Song 1 (c) 2001" },
        // 0x5C and 0x7E are a backslash and a tilde in code page 932, not a yen and an overline.
        TextCase { "backslash_and_tilde_are_ascii", "a\\b~", "a\\b~" },
        TextCase { "kanji", "\x93\xfa\x96\x7b\x82\xcc\x89\xcc", "日本の歌" },
        TextCase { "trail_byte_5c_stays_in_its_character", "\x8d\x5c\x90\xac", "構成" },
        TextCase { "half_width_katakana", "\xb1\xdd", "ｱﾝ" },
        // Code page 932's own mappings, not plain Shift-JIS's: the wave dash is U+FF5E, and
        // the NEC row 13 and the user-defined area are there.
        TextCase { "wave_dash_as_code_page_932", "\x81\x60", "～" },
        TextCase { "nec_circled_digit", "\x87\x40", "①" },
        TextCase { "user_defined_area", "\xf0\x40", "\xEE\x80\x80" },
        TextCase { "lead_byte_at_the_end", "ab\x82", "ab" FFFD },
        TextCase { "lead_byte_before_ascii_keeps_the_ascii", "\x82 x", FFFD " x" },
        TextCase { "lead_byte_before_7f_which_is_no_trail_byte", "\x82\x7f", FFFD "\x7f" },
        TextCase { "bytes_that_begin_nothing", "\x80\xa0\xfd\xfe\xff", FFFD FFFD FFFD FFFD FFFD },
        TextCase { "unmapped_pair_is_one_replacement", "\x85\x40z", FFFD "z" },
        TextCase { "nul_is_ascii", std::string("a\0b", 3), std::string("a\0b", 3) }),
    test::ByLabel());

} // namespace
