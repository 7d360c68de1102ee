// The loop report's times: melodies whose seconds, loop bodies, length and play time are worked
// out by hand from the tempo events, the delta times and the loop points.

#include "LoopReportTime.h"
#include "LoopReport.h"
#include "MldBuilder.h"
#include "MldWalk.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Seconds = std::optional<double>;
constexpr Seconds unknown = std::nullopt;

// Without info sub-chunks the first track's events begin here: 13 header and 8 chunk bytes.
constexpr std::uint32_t firstEvent = 21;

// FF Cx tt. 48 x 125 makes a tick 0.01 s, 48 x 250 makes it 0.005 s.
Bytes tempo(std::uint8_t x, std::uint8_t tt, std::uint8_t delta = 0)
{
    return shortEvent(static_cast<std::uint8_t>(0xC0 | x), tt, delta);
}
const Bytes centiseconds = tempo(3, 125);
Bytes note(std::uint8_t delta) { return { delta, 0x40, 0x22 }; }
Bytes point(std::uint8_t loopByte, std::uint8_t delta = 0)
{
    return shortEvent(0xDD, loopByte, delta);
}
Bytes trackEnd(std::uint8_t delta = 0) { return shortEvent(0xDF, 0, delta); }
// Loop bytes: identifier in bits 7-6, count field in bits 5-2, kind in bits 1-0.
constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t start1 = 0x40;
constexpr std::uint8_t end0Field0 = 0x01;
constexpr std::uint8_t end0Field1 = 0x05;
constexpr std::uint8_t end0Field2 = 0x09;
constexpr std::uint8_t end1Field1 = 0x45;
constexpr std::uint8_t end1Field2 = 0x49;
constexpr std::uint8_t end1Field3 = 0x4D;

LoopReport report(const Bytes &melody, const LoopCountTable &counts = defaultLoopCounts)
{
    MemoryStream stream(melody);
    return reportLoops(stream, counts);
}

// Exact to far below a millisecond; the figures are sums of a few products.
constexpr double closeEnough = 1e-9;

void expectSeconds(const Seconds &actual, const Seconds &expected, const std::string &what)
{
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, closeEnough) << what;
    }
}

struct LoopFigures {
    Seconds body;
    std::optional<unsigned> passes;
};

struct TimingRow {
    const char *label;
    friend void PrintTo(const TimingRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    std::vector<Seconds> rowSeconds; // in row order
    std::vector<LoopFigures> loops;
    std::uint64_t lengthTick;
    Seconds length;
    Seconds play;
    std::optional<std::size_t> foreverLoop;
    std::optional<std::size_t> endingLoop;
};

class MelodyTimes : public testing::TestWithParam<TimingRow> { };

TEST_P(MelodyTimes, AreWorkedOutFromTheTempoEventsAndLoopPoints)
{
    const TimingRow &row = GetParam();
    const LoopReport result = report(row.melody);
    ASSERT_TRUE(result.end.complete());

    ASSERT_EQ(result.rows.size(), row.rowSeconds.size());
    for (std::size_t i = 0; i < row.rowSeconds.size(); ++i)
        expectSeconds(result.rows[i].seconds, row.rowSeconds[i], "row " + std::to_string(i));
    ASSERT_EQ(result.loops.size(), row.loops.size());
    for (std::size_t i = 0; i < row.loops.size(); ++i) {
        expectSeconds(
            result.loops[i].lengthSeconds, row.loops[i].body, "loop " + std::to_string(i));
        EXPECT_EQ(result.loops[i].passes, row.loops[i].passes) << "loop " << i;
    }
    const MelodyTiming &timing = result.timing;
    EXPECT_EQ(timing.lengthTick, row.lengthTick);
    expectSeconds(timing.lengthSeconds, row.length, "length");
    expectSeconds(timing.playSeconds, row.play, "play");
    EXPECT_EQ(timing.foreverLoop, row.foreverLoop);
    EXPECT_EQ(timing.playsForever(), row.foreverLoop.has_value());
    EXPECT_EQ(timing.endingLoop, row.endingLoop);
}

INSTANTIATE_TEST_SUITE_P(Melodies, MelodyTimes,
    testing::Values(
        // 100 ticks of 0.01 s, then 200 of 0.005 s: each body 1 s, played 2 and 3 times.
        TimingRow { "TempoChangeBetweenLoops",
            MldBuilder()
                .track(concat({ centiseconds, point(start0), note(100), point(end0Field1),
                    tempo(3, 250), point(start1), note(200), point(end1Field2), note(100) }))
                .build(),
            { 0.0, 1.0, 1.0, 2.0 }, { { 1.0, 2 }, { 1.0, 3 } }, 400, 2.5, 2.5 + 1.0 + 2 * 1.0,
            std::nullopt, std::nullopt },
        // Track 2 runs to tick 300, its end-of-track event; what follows it is not played.
        TimingRow { "SecondTrackLongerThanTheFirst",
            MldBuilder()
                .track(concat(
                    { centiseconds, point(start0), note(50), point(end0Field1), trackEnd(10) }))
                .track(concat({ note(200), trackEnd(100), note(200) }))
                .build(),
            { 0.0, 0.5 }, { { 0.5, 2 } }, 300, 3.0, 3.5, std::nullopt, std::nullopt },
        // The outer body (0.5 s) plays 3 times, the inner (0.2 s) twice on each of them.
        TimingRow { "NestedLoopsMultiply",
            MldBuilder()
                .track(concat({ centiseconds, point(start0), note(10), point(start1), note(20),
                    point(end1Field1), note(20), point(end0Field2), note(10) }))
                .build(),
            { 0.0, 0.1, 0.3, 0.5 }, { { 0.2, 2 }, { 0.5, 3 } }, 60, 0.6, 0.6 + 2 * 0.5 + 3 * 0.2,
            std::nullopt, std::nullopt },
        TimingRow { "CountField0PlaysForEver",
            MldBuilder()
                .track(
                    concat({ centiseconds, point(start0), note(50), point(end0Field0), note(50) }))
                .build(),
            { 0.0, 0.5 }, { { 0.5, std::nullopt } }, 100, 1.0, unknown, 0, std::nullopt },
        // Tick 0 is 0 s at any tempo; nothing later has a time.
        TimingRow { "NoTempoEvent",
            MldBuilder().track(concat({ point(start0), note(10), point(end0Field1) })).build(),
            { 0.0, unknown }, { { unknown, 2 } }, 10, unknown, unknown, std::nullopt,
            std::nullopt },
        // The play ends at tick 30 with the loop of no length; the melody is 1 s long.
        TimingRow { "LoopOfNoLengthEndsThePlay",
            MldBuilder()
                .track(
                    concat({ centiseconds, note(30), point(start0), point(end0Field1), note(70) }))
                .build(),
            { 0.3, 0.3 }, { { 0.0, 2 } }, 100, 1.0, 0.3, std::nullopt, 0 },
        // The loop of track 2 is listed but sends nothing back.
        TimingRow { "LoopOutsideTrack1DoesNotSteer",
            MldBuilder()
                .track(concat({ centiseconds, note(100) }))
                .track(concat({ point(start1), note(50), point(end1Field3) }))
                .build(),
            { 0.0, 0.5 }, { { 0.5, 4 } }, 100, 1.0, 1.0, std::nullopt, std::nullopt },
        // Track 2's tempo events set track 1's clock: 50 ticks of 0.01 s, 50 of 0.005 s.
        TimingRow { "TempoEventsOfTrack2RuleEveryTrack",
            MldBuilder()
                .track(concat({ point(start0), note(100), point(end0Field1) }))
                .track(concat({ centiseconds, tempo(3, 250, 50) }))
                .build(),
            { 0.0, 0.75 }, { { 0.75, 2 } }, 100, 0.75, 1.5, std::nullopt, std::nullopt },
        // From tick 50 no timebase is known: the end at 100 and the length have no time.
        TimingRow { "EventThatNamesNoTimebaseEndsTheKnownTime",
            MldBuilder()
                .track(concat({ centiseconds, point(start0), note(50), tempo(7, 100), note(50),
                    point(end0Field1) }))
                .build(),
            { 0.0, unknown }, { { unknown, 2 } }, 100, unknown, unknown, std::nullopt,
            std::nullopt },
        // FF DC 01 makes the next delta 256 + 4; in the next track nothing is carried over.
        TimingRow { "HighDeltaOfFFDCIsAddedToTheNextEventOnly",
            MldBuilder()
                .track(concat({ centiseconds, shortEvent(0xDC, 1), point(start0, 4), note(6),
                    point(end0Field1), shortEvent(0xDC, 2) }))
                .track(point(start1, 1))
                .build(),
            { 2.6, 2.66, 0.01 }, { { 0.06, 2 } }, 266, 2.66, 2.72, std::nullopt, std::nullopt }),
    ByLabel());

// FF Cx with tempo 100: the row one tick on is at 60 / (timebase x 100) s.
struct TimebaseRow {
    const char *label;
    friend void PrintTo(const TimebaseRow &row, std::ostream *os) { *os << row.label; }
    std::uint8_t x;
    std::optional<unsigned> timebase;
};

class Timebases : public testing::TestWithParam<TimebaseRow> { };

TEST_P(Timebases, SetTheLengthOfATick)
{
    const TimebaseRow &row = GetParam();
    EXPECT_EQ(timebaseOf(static_cast<std::uint8_t>(0xC0 | row.x)), row.timebase);

    const LoopReport result
        = report(MldBuilder().track(concat({ tempo(row.x, 100), point(start0, 1) })).build());
    ASSERT_EQ(result.rows.size(), 1u);
    const Seconds expected = row.timebase ? Seconds(60.0 / (*row.timebase * 100.0)) : unknown;
    expectSeconds(result.rows[0].seconds, expected, "row");
    if (!row.timebase) {
        char status[3];
        std::snprintf(status, sizeof status, "%02X", 0xC0 | row.x);
        const std::string why = std::string("the tempo event FF ") + status
            + " at tick 0 (track 1, offset 0x15) names no timebase: no time after it is known";
        // The start's other warning: it has no end.
        ASSERT_EQ(result.warnings.size(), 2u);
        EXPECT_EQ(result.warnings[0].message, why);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, Timebases,
    testing::Values(TimebaseRow { "X0Is6", 0, 6 }, TimebaseRow { "X3Is48", 3, 48 },
        TimebaseRow { "X6Is384", 6, 384 }, TimebaseRow { "X7NamesNone", 7, std::nullopt },
        TimebaseRow { "X8Is15", 8, 15 }, TimebaseRow { "X11Is120", 11, 120 },
        TimebaseRow { "X14Is960", 14, 960 }, TimebaseRow { "X15NamesNone", 15, std::nullopt }),
    ByLabel());

std::vector<std::string> messagesOf(const LoopReport &result)
{
    std::vector<std::string> messages;
    for (const LoopWarning &warning : result.warnings)
        messages.push_back(std::to_string(warning.offset) + ": " + warning.message);
    return messages;
}

TEST(MelodyTimes, WarnWhereATimeIsUnknownAndAtEveryFFDC)
{
    // A row at tick 10 before the first tempo event at 20, another after it; an FF DC between.
    const Bytes melody
        = MldBuilder()
              .track(concat({ point(start0, 10), shortEvent(0xDC, 0), tempo(3, 125, 10),
                  point(end0Field1, 5), tempo(3, 0), note(1), point(start0) }))
              .build();
    const LoopReport result = report(melody);
    const std::string dc = ": the newest player adds 0 x 256 ticks to the next event's delta time, "
                           "older ones ignore it or reject the melody; the ticks and times here "
                           "add them";
    EXPECT_EQ(messagesOf(result),
        (std::vector<std::string> { std::to_string(firstEvent) + ": no tempo event before tick 10",
            std::to_string(firstEvent + 4) + ": FF DC 0" + dc,
            std::to_string(firstEvent + 12) + ": no tempo event before tick 20",
            std::to_string(firstEvent + 23) + ": no tempo event before tick 20",
            std::to_string(firstEvent + 23) + ": loop start of id 0 has no end after it" }));
}

TEST(MelodyTimes, TempoZeroLeavesTheTimeAfterItUnknown)
{
    const LoopReport result = report(MldBuilder()
                                         .track(concat({ centiseconds, point(start0, 10),
                                             tempo(3, 0, 10), point(end0Field1, 10) }))
                                         .build());
    ASSERT_EQ(result.rows.size(), 2u);
    expectSeconds(result.rows[0].seconds, 0.1, "before");
    expectSeconds(result.rows[1].seconds, unknown, "after");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].message,
        "the tempo event FF C3 at tick 20 (track 1, offset 0x1D) has tempo 0: no time after it is "
        "known");
}

// The play is counted until it has met 2^26 loop points: a start or an end each time the play
// passes it, every pass of a body again. A loop of count field f met with a body of b loop
// points costs 1 + (f + 1)(b + 1).
Bytes playOfLoopPoints(std::uint8_t lastField, const Bytes &tempoEvent = centiseconds)
{
    constexpr std::uint8_t start3 = 0xC0;
    constexpr std::uint8_t start2 = 0x80;
    const auto end = [](std::uint8_t id, std::uint8_t field) {
        return static_cast<std::uint8_t>(id << 6 | field << 2 | 1);
    };
    // Loops of identifiers 0, 1 and 2, 16 passes each, around 963 of identifier 3 (16 passes,
    // one tick long each): 69,632 x 963 + 4,641 = 67,060,257 loop points met.
    Bytes track = concat({ tempoEvent, point(start0), point(start1), point(start2) });
    for (int i = 0; i < 963; ++i)
        track = concat({ track, point(start3), point(end(3, 15), 1) });
    track = concat({ track, point(end(2, 15)), point(end(1, 15)), point(end(0, 15)) });
    // Then 2,859 loops of 17 loop points met and one of lastField + 2: 2^26 for field 2.
    for (int i = 0; i < 2859; ++i)
        track = concat({ track, point(start1), point(end(1, 15), 1) });
    track = concat({ track, point(start1), point(end(1, lastField), 1), note(10) });
    return MldBuilder().track(track).build();
}

TEST(MelodyTimes, PlayIsCountedUpTo2To26LoopPointsMet)
{
    const LoopReport counted = report(playOfLoopPoints(2));
    ASSERT_TRUE(counted.timing.lengthSeconds);
    EXPECT_TRUE(counted.timing.playSeconds) << counted.timing.unknownWhy;
    EXPECT_FALSE(counted.timing.playsForever());

    const LoopReport notCounted = report(playOfLoopPoints(3));
    EXPECT_EQ(notCounted.timing.lengthSeconds, counted.timing.lengthSeconds);
    EXPECT_FALSE(notCounted.timing.playSeconds);
    EXPECT_FALSE(notCounted.timing.playsForever());
    EXPECT_EQ(notCounted.timing.unknownWhy,
        "the play meets loop points more than 67108864 times: the play time is not counted");

    // Without a tempo the length is not known either: that is the reason given.
    const LoopReport untimed = report(playOfLoopPoints(3, {}));
    EXPECT_FALSE(untimed.timing.lengthSeconds);
    EXPECT_FALSE(untimed.timing.playSeconds);
    EXPECT_EQ(untimed.timing.unknownWhy, "no tempo event before tick 3833");
}

// A melody with markers and its patched copy with loop points: the same times and figures.
struct RunRow {
    const char *label;
    friend void PrintTo(const RunRow &row, std::ostream *os) { *os << row.label; }
    LoopCountTable counts;
    Seconds play;
};

class TimesOfARun : public testing::TestWithParam<RunRow> { };

TEST_P(TimesOfARun, AreTheSameBeforeAndAfterIt)
{
    const RunRow &row = GetParam();
    // Two loops of 0.2 s and 0.3 s in 1 s; a tempo change between them.
    MemoryStream stream(MldBuilder()
                            .track(concat({ centiseconds, loopStart(10), note(20), loopEnd(),
                                tempo(3, 250), loopStart(10), note(60), loopEnd(), note(30) }))
                            .build());
    const LoopReport before = reportLoops(stream, row.counts);
    stream.seek(0);
    ASSERT_EQ(
        patchLoopPoints(stream, row.counts, [](const std::string &) {}), WalkResult::Complete);
    const LoopReport after = reportLoops(stream, { 9, 9, 9, 9 });

    ASSERT_EQ(before.rows.size(), 4u);
    ASSERT_EQ(after.rows.size(), 4u);
    for (std::size_t i = 0; i < before.rows.size(); ++i)
        EXPECT_EQ(after.rows[i].seconds, before.rows[i].seconds) << "row " << i;
    ASSERT_EQ(before.loops.size(), 2u);
    ASSERT_EQ(after.loops.size(), 2u);
    for (std::size_t i = 0; i < before.loops.size(); ++i) {
        EXPECT_EQ(after.loops[i].lengthSeconds, before.loops[i].lengthSeconds) << "loop " << i;
        EXPECT_EQ(after.loops[i].countField, before.loops[i].countField) << "loop " << i;
        EXPECT_EQ(after.loops[i].passes, before.loops[i].passes) << "loop " << i;
    }
    expectSeconds(before.loops[0].lengthSeconds, 0.2, "first body");
    expectSeconds(before.loops[1].lengthSeconds, 0.3, "second body");
    expectSeconds(before.timing.lengthSeconds, 0.3 + 0.35 + 0.15, "length");
    EXPECT_EQ(after.timing.lengthSeconds, before.timing.lengthSeconds);
    expectSeconds(before.timing.playSeconds, row.play, "play");
    EXPECT_EQ(after.timing.playSeconds, before.timing.playSeconds);
    EXPECT_EQ(after.timing.foreverLoop, before.timing.foreverLoop);
}

INSTANTIATE_TEST_SUITE_P(Runs, TimesOfARun,
    testing::Values(
        // Lines 3 and 4: the first body plays 3 times, the second 4 times.
        RunRow { "LoopCountLines3And4", { 2, 3, 1, 1 }, 0.8 + 2 * 0.2 + 3 * 0.3 },
        // Line 1 stores 0: the second loop plays for ever.
        RunRow { "SecondLoopForEver", { 1, 0, 1, 1 }, unknown }),
    ByLabel());

} // namespace
