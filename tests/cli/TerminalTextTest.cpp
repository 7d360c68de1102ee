#include "TerminalText.h"

#include "ParamName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using tolvane::test::ByLabel;

std::string repeated(const std::string &text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

#ifdef _WIN32

// On Windows the log's lines are shown in UTF-8, converted from code page 932 whatever the
// system's ANSI code page.
struct LogLineRow {
    const char *label;
    friend void PrintTo(const LogLineRow &row, std::ostream *os) { *os << row.label; }
    std::string line;
    std::string expected;
};

class LogLineInUtf8 : public ::testing::TestWithParam<LogLineRow> { };

TEST_P(LogLineInUtf8, GivesTheUtf8OfTheShiftJisLine)
{
    EXPECT_EQ(tolvane::cli::logLineInUtf8(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LogLineInUtf8,
    ::testing::Values(LogLineRow { "AsciiIsUnchanged", "LOOP-CNT:255", "LOOP-CNT:255" },
        LogLineRow {
            "ShiftJisBecomesUtf8", "==\x90\xb3\x8f\xed\x8f\x49\x97\xb9==", "==正常終了==" },
        // 構 is 8D 5C: its trail byte is a backslash, which must stay inside the character.
        LogLineRow { "TrailByteBackslashStaysInItsCharacter", "\x8d\x5c\x5c", "構\\" },
        LogLineRow { "HalfWidthKatakanaIsOneByte", "\xb1", "ｱ" },
        LogLineRow { "EmptyText", "", "" },
        LogLineRow { "LongTextIsWhole", repeated("a\x90\xb3", 400), repeated("a正", 400) }),
    ByLabel());

#else

using tolvane::cli::convertText;
using tolvane::cli::logCharset;

struct ConversionRow {
    const char *label;
    friend void PrintTo(const ConversionRow &row, std::ostream *os) { *os << row.label; }
    std::string from;
    std::string to;
    std::string text;
    std::string expected;
};

class ConvertText : public ::testing::TestWithParam<ConversionRow> { };

TEST_P(ConvertText, GivesTheTargetsBytes)
{
    const ConversionRow &row = GetParam();
    EXPECT_EQ(convertText(row.text, row.from, row.to), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConvertText,
    ::testing::Values(
        ConversionRow { "AsciiIsUnchanged", logCharset, "UTF-8", "LOOP-CNT:255", "LOOP-CNT:255" },
        ConversionRow { "ShiftJisBecomesUtf8", logCharset, "UTF-8",
            "==\x90\xb3\x8f\xed\x8f\x49\x97\xb9==", "==正常終了==" },
        // 構 is 8D 5C: its trail byte is a backslash, which must stay inside the character.
        ConversionRow {
            "TrailByteBackslashStaysInItsCharacter", logCharset, "UTF-8", "\x8d\x5c\x5c", "構\\" },
        ConversionRow { "HalfWidthKatakanaIsOneByte", logCharset, "UTF-8", "\xb1", "ｱ" },
        ConversionRow { "MissingCharacterIsOneQuestionMark", logCharset, "ANSI_X3.4-1968",
            "a\x90\xb3\x8f\xed"
            "b",
            "a??b" },
        ConversionRow { "InvalidByteIsOneQuestionMark", logCharset, "UTF-8",
            "a\x80"
            "b",
            "a?b" },
        // A lead byte whose next byte is no trail byte: one "?", and the space stays.
        ConversionRow { "LeadByteWithoutItsTrailByte", logCharset, "UTF-8", "a\x81 b", "a? b" },
        ConversionRow { "TextEndingInsideACharacter", logCharset, "UTF-8", "a\x90", "a?" },
        ConversionRow { "EmptyText", logCharset, "UTF-8", "", "" },
        // Longer than one conversion buffer, with a character across every buffer edge.
        ConversionRow { "LongTextIsWhole", logCharset, "UTF-8", repeated("a\x90\xb3", 400),
            repeated("a正", 400) },
        ConversionRow { "LongTextWithMissingCharacters", logCharset, "ANSI_X3.4-1968",
            repeated("a\x90\xb3", 400), repeated("a?", 400) },
        ConversionRow { "UnknownCharsetKeepsAsciiOnly", "NO-SUCH-CHARSET", "UTF-8",
            "a\x90\xb3"
            "b",
            "a??b" }),
    ByLabel());

#endif

} // namespace
