/*
 * Runs strToIntDef over a table of texts, each with a fallback of 2, and compares the number that
 * comes back. The rows set out which spellings of decimal and hexadecimal numbers are taken and
 * which give the fallback.
 */
#include "IntParse.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <limits>

using tolvane::strToIntDef;

namespace {

struct IntCase {
    const char *label;
    std::string text;
    std::int32_t expected; // with a fallback of 2
};

class StrToIntDef : public testing::TestWithParam<IntCase> { };

// No accepted text in the table has the value 2, so an expected 2 can only mean the fallback. A
// new row for a valid number should keep to that, or it could not tell the two apart.
TEST_P(StrToIntDef, ParsesOrFallsBack)
{
    EXPECT_EQ(strToIntDef(GetParam().text, 2), GetParam().expected)
        << '"' << GetParam().text << '"';
}

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// Hexadecimal digits are read as a 32-bit pattern, so $80000000 is the lowest value, while the
// decimal 2147483648 is out of range and falls back. The value decides and not the number of
// digits: $000000010 has nine and is 16, $1FFFFFFFF has nine and falls back. Blanks may come
// before a number, but not a tab, nor a blank after it.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntDef,
    testing::Values(IntCase { "decimal", "17", 17 }, IntCase { "zero", "0", 0 },
        IntCase { "leading_zeros", "007", 7 }, IntCase { "leading_blanks", "  5", 5 },
        IntCase { "plus", "+7", 7 }, IntCase { "minus", "-5", -5 },
        IntCase { "int32_max", "2147483647", int32Max },
        IntCase { "int32_min", "-2147483648", int32Min },
        IntCase { "above_int32_max", "2147483648", 2 },
        IntCase { "below_int32_min", "-2147483649", 2 },
        IntCase { "far_too_long", "99999999999999999999999", 2 },
        IntCase { "dollar_hex", "$10", 16 }, IntCase { "x_hex", "x1f", 31 },
        IntCase { "upper_x_hex", "X1F", 31 }, IntCase { "zero_x_hex", "0x10", 16 },
        IntCase { "zero_upper_x_hex", "0XfF", 255 },
        IntCase { "hex_all_ones_is_minus_one", "$FFFFFFFF", -1 },
        IntCase { "hex_sign_bit", "$80000000", int32Min },
        IntCase { "hex_leading_zeros", "$000000010", 16 },
        IntCase { "nine_hex_digits_too_big", "$1FFFFFFFF", 2 }, IntCase { "empty", "", 2 },
        IntCase { "blanks_only", "   ", 2 }, IntCase { "letters", "abc", 2 },
        IntCase { "hex_digits_without_prefix", "1f", 2 }, IntCase { "trailing_blank", "5 ", 2 },
        IntCase { "tab_before", "\t5", 2 }, IntCase { "sign_alone", "-", 2 },
        IntCase { "prefix_alone", "$", 2 }, IntCase { "zero_x_alone", "0x", 2 },
        IntCase { "sign_with_hex", "-$5", 2 }, IntCase { "double_sign", "+-5", 2 },
        IntCase { "blank_after_prefix", "$ 5", 2 }, IntCase { "exponent", "1e3", 2 }),
    tolvane::test::ByLabel());

} // namespace
