// The melody's title, copyright and date from its header's info sub-chunks, as stored, and as
// the UTF-8 that tags and JSON carry.

#include "MelodyInfo.h"

#include "MldBuilder.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace tolvane;
using namespace tolvane::test;
using Text = std::optional<std::string>;

// The UTF-8 bytes of U+FFFD, the replacement character. It is a macro, not a constant, because the
// expected texts below join it to neighbouring string literals at compile time, as in "a" FFFD
// "b".
#define FFFD "\xEF\xBF\xBD"

// Copies by iterator range, so a NUL inside the text is kept and no terminator is added.
Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Put after the header in several cases, so that a read running on past the header's end would
// pick up track bytes and fail the comparison.
const Bytes someTrack = concat({ loopStart(), noteEvent(), loopEnd(1) });
// 日本の歌, "My song" in Shift-JIS.
const std::string japaneseTitle = "\x93\xfa\x96\x7b\x82\xcc\x89\xcc";

// In the expected texts nullopt means that no such sub-chunk was found, while "" means one that is
// there with no data. The comparison of optionals keeps the two apart.
struct InfoCase {
    const char *label;
    Bytes melody;
    Text title;
    Text copyright;
    Text date;
};

class ReadMelodyInfo : public testing::TestWithParam<InfoCase> { };

TEST_P(ReadMelodyInfo, TakesEachTextAsStored)
{
    const InfoCase &c = GetParam();
    MemoryStream melody(c.melody);
    // Starts at an offset inside the header, neither its beginning nor its end: the texts must be
    // found wherever the stream stands, and the last check wants it back at 5.
    melody.seek(5);
    const MelodyInfo info = readMelodyInfo(melody);
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.copyright, c.copyright);
    EXPECT_EQ(info.date, c.date);
    EXPECT_EQ(melody.position(), 5u);
}

// Texts with a NUL are built with an explicit length, here 4, since a std::string made from the
// bare literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(Headers, ReadMelodyInfo,
    testing::Values(InfoCase { "none", MldBuilder().noteExtension(1).track(someTrack).build(),
                        std::nullopt, std::nullopt, std::nullopt },
        InfoCase { "all_three_among_others",
            MldBuilder()
                .info("vers", bytesOf("0400"))
                .info("titl", bytesOf(japaneseTitle))
                .noteExtension(1)
                .info("copy", bytesOf("(c) 2001 Tolvane"))
                .info("date", bytesOf("20010401"))
                .track(someTrack)
                .build(),
            japaneseTitle, "(c) 2001 Tolvane", "20010401" },
        InfoCase { "the_first_of_two_counts",
            MldBuilder().info("titl", bytesOf("one")).info("titl", bytesOf("two")).build(), "one",
            std::nullopt, std::nullopt },
        InfoCase { "an_empty_one_is_there", MldBuilder().info("copy", {}).track(someTrack).build(),
            std::nullopt, "", std::nullopt },
        // Stored bytes, whatever they are: not Shift-JIS, and with their NULs.
        InfoCase { "bytes_as_stored", MldBuilder().info("titl", { 0x80, 0x00, 0x82, 0x00 }).build(),
            std::string("\x80\0\x82\0", 4), std::nullopt, std::nullopt },
        InfoCase { "tags_are_exact", MldBuilder().info("TITL", bytesOf("no")).build(), std::nullopt,
            std::nullopt, std::nullopt },
        // A sub-chunk's data is no sub-chunk of its own.
        InfoCase { "not_inside_another_sub_chunk",
            MldBuilder().info("xxxx", concat({ bytesOf("titl"), { 0, 2 }, bytesOf("no") })).build(),
            std::nullopt, std::nullopt, std::nullopt },
        // Its length says 10, the header ends after 3: the tracks are not its text.
        InfoCase { "cut_at_the_header_end",
            MldBuilder()
                .rawInfo(concat({ bytesOf("titl"), { 0, 10 }, bytesOf("abc") }))
                .track(someTrack)
                .build(),
            "abc", std::nullopt, std::nullopt },
        // A fault after them in the header, or in the tracks, leaves what came before.
        InfoCase { "before_a_fault_in_the_header",
            MldBuilder()
                .info("titl", bytesOf("kept"))
                .info("note", { 0, 1, 2 })
                .info("copy", bytesOf("after"))
                .build(),
            "kept", std::nullopt, std::nullopt },
        InfoCase { "tracks_not_read",
            MldBuilder().info("date", bytesOf("2001")).trackCount(3).build(), std::nullopt,
            std::nullopt, "2001" }),
    ByLabel());

TEST(ReadMelodyInfo, NoMelodyHasNone)
{
    // At 33 bytes this is longer than the 13-byte header, so it is not for want of data that
    // nothing is found.
    MemoryStream melody(bytesOf("mela and more than thirteen bytes"));
    const MelodyInfo info = readMelodyInfo(melody);
    // Tests presence, not content: even an empty text would fail here.
    EXPECT_FALSE(info.title || info.copyright || info.date);
}

// The stored bytes go in and the expected UTF-8 comes out; nullopt again stands for an absent
// text.
struct Utf8Case {
    const char *label;
    Text bytes;
    Text utf8;
};

class InfoTextUtf8 : public testing::TestWithParam<Utf8Case> { };

TEST_P(InfoTextUtf8, IsWhatATagCanHold)
{
    EXPECT_EQ(infoTextUtf8(GetParam().bytes), GetParam().utf8);
}

// NULs at the end are dropped before the rest is judged: of "a\0b\0" the last goes and the inner
// one becomes U+FFFD. Only NULs leave "", not nullopt. The bytes 0x80 and 0xFD give one
// replacement each; their literal is split before "cd" because c and d are hex digits and would
// otherwise be read as part of the \xfd escape.
INSTANTIATE_TEST_SUITE_P(Texts, InfoTextUtf8,
    testing::Values(Utf8Case { "nothing_stays_nothing", std::nullopt, std::nullopt },
        Utf8Case { "empty_stays_empty", "", "" },
        Utf8Case { "japanese", japaneseTitle, "日本の歌" },
        Utf8Case { "not_shift_jis_is_replaced",
            "ab\x80\xfd"
            "cd",
            "ab" FFFD FFFD "cd" },
        Utf8Case { "trailing_nuls_go", std::string("song\0\0", 6), "song" },
        Utf8Case { "only_nuls", std::string("\0\0", 2), "" },
        Utf8Case { "nul_inside_is_replaced", std::string("a\0b\0", 4), "a" FFFD "b" }),
    ByLabel());

} // namespace
