// Every truncation and every single-byte change of a small valid melody, through PatchFile on
// real files and through the walk in memory, checked against the same invariants as the fuzz
// targets.

#include "SmallWorld.h"
#include "CleanRunLog.h"
#include "ParamName.h"
#include "PatchRun.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The values that steer the walk: tag and marker bytes, lengths at their edges.
constexpr std::uint8_t telltaleValues[]
    = { 0x00, 0x01, 0x02, 0x08, 0x16, 0x17, 0x7F, 0x80, 0xDD, 0xE7, 0xF0, 0xFE, 0xFF };

// EveryByteValue takes in each variant of TelltaleBytes and many more, 255 for each byte of the
// world against at most 13. The rows below run it in memory only.
enum class Mutation { Truncations, TelltaleBytes, EveryByteValue };
enum class Where { OnDisk, InMemory };

struct WorldRow {
    std::string label;
    Mutation mutation;
    Where where;
    // std::nullopt and an empty text are separate cases, and the rows hold both.
    std::optional<std::string> loopCounts;
};

// Calls `check` on each variant of the small world that the mutation makes.
void forEachVariant(
    Mutation mutation, const std::function<void(const Bytes &, const std::string &)> &check)
{
    const Bytes world = smallWorld();
    if (mutation == Mutation::Truncations) {
        // The bound is inclusive, so the variants run from the empty file to the whole, unchanged
        // melody.
        for (std::size_t length = 0; length <= world.size(); ++length)
            check(Bytes(world.begin(), world.begin() + static_cast<std::ptrdiff_t>(length)),
                "first " + std::to_string(length) + " bytes");
        return;
    }
    for (std::size_t at = 0; at < world.size(); ++at) {
        auto tryValue = [&](unsigned value) {
            // The byte's own value would give the unchanged world again, so it is passed over.
            if (value == world[at])
                return;
            // Each variant starts from a new copy, so changes never add up and every one differs
            // from the world in one byte.
            Bytes variant = world;
            variant[at] = static_cast<std::uint8_t>(value);
            check(variant, "byte " + std::to_string(at) + " set to " + std::to_string(value));
        };
        if (mutation == Mutation::TelltaleBytes) {
            for (std::uint8_t value : telltaleValues)
                tryValue(value);
        } else {
            // The counter is wider than a byte: a std::uint8_t would wrap from 255 to 0 and the
            // loop would not end.
            for (unsigned value = 0; value < 256; ++value)
                tryValue(value);
        }
    }
}

class SmallWorld : public testing::TestWithParam<WorldRow> {
protected:
    // gtest builds a new fixture for each row, so this lives from before the row's first variant
    // until after its last. The plain TESTs below have no such member and call deleteRunLog()
    // themselves.
    CleanRunLog m_log;
};

TEST_P(SmallWorld, EveryVariantKeepsTheInvariants)
{
    const WorldRow &row = GetParam();
    TempDir dir;
    int failures = 0;
    forEachVariant(row.mutation, [&](const Bytes &melody, const std::string &variant) {
        const std::string violation = row.where == Where::OnDisk
            ? patchOnDisk(dir, melody, row.loopCounts)
            : patchInMemory(melody, row.loopCounts);
        // The count goes up only for a violation, as && stops at an empty text. With 25 violations
        // the first ten are printed with their variants, and the check after the loop reports the
        // 25.
        if (!violation.empty() && ++failures <= 10)
            ADD_FAILURE() << variant << ": " << violation;
    });
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, SmallWorld,
    testing::Values(WorldRow { "TruncationsOnDisk", Mutation::Truncations, Where::OnDisk,
                        smallWorldLoopCounts },
        WorldRow { "TruncationsOnDiskWithoutLoopCounts", Mutation::Truncations, Where::OnDisk,
            std::nullopt },
        WorldRow {
            "TelltaleBytesOnDisk", Mutation::TelltaleBytes, Where::OnDisk, smallWorldLoopCounts },
        WorldRow { "TelltaleBytesOnDiskWithoutLoopCounts", Mutation::TelltaleBytes, Where::OnDisk,
            std::nullopt },
        WorldRow { "EveryByteValueInMemory", Mutation::EveryByteValue, Where::InMemory,
            smallWorldLoopCounts },
        WorldRow { "EveryByteValueInMemoryWithEmptyLoopCounts", Mutation::EveryByteValue,
            Where::InMemory, std::string() }),
    ByLabel());

// The world itself patches all four markers, so the variants start from a run that rewrites.
TEST(SmallWorldItself, PatchesBothLoopsOfBothTracks)
{
    TempDir dir;
    ASSERT_EQ(patchOnDisk(dir, smallWorld(), smallWorldLoopCounts), "");
    // Starting from the input makes the comparison cover every byte the walk must leave alone, the
    // two decoys included.
    Bytes expected = smallWorld();
    // The offsets are counted back from the end, where the tracks lie, so the chunks before them
    // may change size without moving these.
    const std::size_t second = expected.size() - smallWorldSecondTrack.size();
    const std::size_t first
        = second - 8 - smallWorldFirstTrack.size(); // 8: the second track's header
    // Both bytes rewritten in a marker start at its third byte; the loop ends begin 17 bytes into
    // the first track and 8 into the second. The count field sits above the two lowest bits: 0x09
    // is 2 * 4 + 1 for count 3, and 0x7D is 0x40 + 15 * 4 + 1 for count 0.
    for (auto [at, loopByte] : { std::pair { first + 2, 0x00 }, std::pair { first + 19, 0x09 },
             std::pair { second + 2, 0x40 }, std::pair { second + 10, 0x7D } }) {
        expected[at] = 0xDD;
        expected[at + 1] = static_cast<std::uint8_t>(loopByte);
    }
    EXPECT_EQ(readBytes(dir.file("song_lp.mld")), expected);
    deleteRunLog();
}

// A tag's bytes go into the log unchanged, so these tags split their GET lines; the checker
// must still read each as one message.
TEST(SmallWorldItself, TagsHoldingLineBreaksStillReadAsTheWalksMessages)
{
    TempDir dir;
    const Bytes melody = MldBuilder()
                             .info("a]\r\n", {})
                             .info("]\r\n]", {})
                             .info("\r\nGE", { 'x' })
                             .track(smallWorldSecondTrack)
                             .build();
    EXPECT_EQ(patchOnDisk(dir, melody, std::nullopt), "");
    // Cut at its line breaks, the first message would give a complete looking "GET[a]" and a stray
    // "]", and the third "GET[" and "GE]".
    EXPECT_NE(readFile(runLogFileName()).find("GET[a]\r\n]\r\nGET[]\r\n]]\r\nGET[\r\nGE]\r\n"),
        std::string::npos);
    deleteRunLog();
}

// The checker itself must catch what it is there for, or the rows above prove nothing.
struct BrokenRun {
    std::string label;
    std::function<void(Bytes &input, Bytes &output, std::string &log)> breakIt;
};

class InvariantChecker : public testing::TestWithParam<BrokenRun> { };

TEST_P(InvariantChecker, RejectsTheBrokenRun)
{
    const Bytes input = smallWorld();
    const LoopCountTable counts = loopCountsOf(smallWorldLoopCounts);
    MemoryStream stream(input);
    std::string log;
    // The walk hands over its lines without an ending, so the callback adds the CR LF that the
    // checker expects.
    ASSERT_EQ(
        patchLoopPoints(stream, counts, [&log](const std::string &line) { log += line + "\r\n"; }),
        WalkResult::Complete);
    // The checker wants the closing line as well, as the NoEndLine row shows, so it is added by
    // hand.
    log += std::string(messages::normalEnd) + "\r\n";
    Bytes output(stream.data(), stream.data() + stream.size());
    Bytes inputAfter = input;
    // The untouched run has to pass first; only then does the violation found below come from the
    // break alone.
    ASSERT_EQ(runViolation(input, inputAfter, output, log, counts), "");

    GetParam().breakIt(inputAfter, output, log);
    EXPECT_NE(runViolation(input, inputAfter, output, log, counts), "");
}

void replaceLine(std::string &log, const std::string &from, const std::string &to)
{
    // Only the first match is replaced. If the text is not in the log, find gives npos and replace
    // throws std::out_of_range, so a row cannot go on with an unbroken log.
    log.replace(log.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(Breaks, InvariantChecker,
    testing::Values(
        BrokenRun { "InputChanged", [](Bytes &in, Bytes &, std::string &) { in[20] ^= 1; } },
        BrokenRun {
            "OutputByteOutsideAMarker", [](Bytes &, Bytes &out, std::string &) { out[5] ^= 1; } },
        BrokenRun { "OutputShorter", [](Bytes &, Bytes &out, std::string &) { out.pop_back(); } },
        BrokenRun { "LoopByteNotTheOneLogged",
            [](Bytes &, Bytes &out, std::string &) { out[out.size() - 1] ^= 0x04; } },
        BrokenRun { "UnknownLine",
            [](Bytes &, Bytes &, std::string &log) { replaceLine(log, "LOOP:END", "LOOP:STOP"); } },
        BrokenRun { "LeadingZero",
            [](Bytes &, Bytes &, std::string &log) {
                // The number stays the same and only its spelling changes, so comparing values
                // alone would miss it.
                replaceLine(log, "Tracks = 2", "Tracks = 02");
            } },
        BrokenRun { "TrackNumberSkipped",
            [](Bytes &, Bytes &, std::string &log) {
                replaceLine(log, "TrackChunk(2)", "TrackChunk(3)");
            } },
        BrokenRun { "WrongLoopCount",
            [](Bytes &, Bytes &, std::string &log) {
                // Count 3 is stored as 2, so the changed line is well formed and wrong only
                // against the loop counts.
                replaceLine(log, "LOOP-CNT:2", "LOOP-CNT:1");
            } },
        BrokenRun { "NoEndLine",
            [](Bytes &, Bytes &, std::string &log) {
                // std::size of a char array counts the final zero, so one more makes the text plus
                // CR LF: for 10 characters, 12 bytes go.
                log.resize(log.size() - std::size(messages::normalEnd) - 1);
            } },
        BrokenRun { "LineWithoutCrLf",
            [](Bytes &, Bytes &, std::string &log) {
                replaceLine(log, "LOOP:START\r\n", "LOOP:START\n");
            } }),
    ByLabel());

} // namespace
