// tolvane-cli --list, run as a user runs it: the report of each melody, as a table or as JSON,
// and nothing written.

#include "CliRunner.h"
#include "MldBuilder.h"
#include "ParamName.h"
#include "ScriptNames.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvane::test;
using Json = nlohmann::json;

// FF C3 7D: timebase 48, tempo 125, so a tick lasts 60 / (48 x 125) = 0.01 s.
const Bytes tempo48x125 = shortEvent(0xC3, 125);

// One loop in one track with note extension 1, after a tempo event; the end marker has delta
// time 0x30, 0.48 s; the track ends 0.2 s after it.
Bytes loopMelody()
{
    return MldBuilder()
        .noteExtension(1)
        .track(concat(
            { tempo48x125, loopStart(), noteEvent(1), loopEnd(0x30), shortEvent(0xDF, 0, 20) }))
        .build();
}

// Two tracks, then a third the header counts but the file does not hold.
Bytes brokenMelody()
{
    return MldBuilder()
        .track(concat({ loopStart(), noteEvent(), loopEnd(1) }))
        .track(concat({ loopStart(2), noteEvent(), loopEnd(3) }))
        .trackCount(3)
        .build();
}

std::vector<Json> jsonLines(const std::string &out)
{
    std::vector<Json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(Json::parse(line)); // raises, failing the test, on anything but JSON
    return objects;
}

TEST(CliList, WritesNothingAndLeavesTheRunLogAsItIs)
{
    CliSandbox box;
    writeFile(box.file("tolvane.log"), "an earlier run\r\n");
    writeFile(box.file("song.mld"), loopMelody());

    CliResult result = box.run({ "--list", "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
        "tracks 1, note extension 1\n"
        "track  offset  tick      time  what    kind   id  count  byte\n"
        "    1    0x21     0  0:00.000  marker  start   0      0  0x00\n"
        "    1    0x29    48  0:00.480  marker  end     0      1  0x05\n"
        "loop: track 1, id 0, 0:00.000 to 0:00.480, body 0:00.480, passes 2\n"
        "length 0:00.680, plays 0:01.160\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.log(), "an earlier run\r\n");
    EXPECT_FALSE(box.exists("song_lp.mld"));
    EXPECT_EQ(readBytes(box.file("song.mld")), loopMelody());
}

TEST(CliList, NoRunLogIsMadeWhereThereWasNone)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());

    CliResult result = box.run({ "--list", "--json", "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(box.exists("tolvane.log"));
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

// The worked example with a loop-count file whose first line is 3, listed, patched by a run,
// and its copy listed: the copy's loop points are what the markers were shown to become.
TEST(CliList, ThePatchedCopyShowsAsLoopPointsWhatTheMarkersWouldBecome)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    writeFile(box.file("song.lpd"), "3\r\n");

    CliResult before = box.run({ "--list", "song.mld" });
    ASSERT_EQ(box.run({ "song.mld" }).status, 0);
    CliResult after = box.run({ "--list", "song_lp.mld" });
    CliResult json = box.run({ "--list", "--json", "song.mld", "song_lp.mld" });

    // Three passes of the 0.48 s body: 0.68 s and two more bodies.
    EXPECT_EQ(before.out,
        "tracks 1, note extension 1\n"
        "track  offset  tick      time  what    kind   id  count  byte\n"
        "    1    0x21     0  0:00.000  marker  start   0      0  0x00\n"
        "    1    0x29    48  0:00.480  marker  end     0      2  0x09\n"
        "loop: track 1, id 0, 0:00.000 to 0:00.480, body 0:00.480, passes 3\n"
        "length 0:00.680, plays 0:01.640\n");
    EXPECT_EQ(after.out,
        "tracks 1, note extension 1\n"
        "track  offset  tick      time  what        kind   id  count  byte\n"
        "    1    0x21     0  0:00.000  loop-point  start   0      0  0x00\n"
        "    1    0x29    48  0:00.480  loop-point  end     0      2  0x09\n"
        "loop: track 1, id 0, 0:00.000 to 0:00.480, body 0:00.480, passes 3\n"
        "length 0:00.680, plays 0:01.640\n");

    ASSERT_EQ(json.status, 0);
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    EXPECT_EQ(objects[0]["file"], "song.mld");
    EXPECT_EQ(objects[1]["file"], "song_lp.mld");
    EXPECT_EQ(objects[0]["events"],
        Json::parse(
            R"([{"track": 1, "offset": 33, "tick": 0, "what": "marker", "kind": "start", "id": 0,
                         "countField": 0, "byte": 0, "seconds": 0.0},
                        {"track": 1, "offset": 41, "tick": 48, "what": "marker", "kind": "end", "id": 0,
                         "countField": 2, "byte": 9, "seconds": 0.48}])"));
    Json predicted = objects[0]["events"];
    for (Json &event : predicted)
        event["what"] = "loop-point";
    EXPECT_EQ(objects[1]["events"], predicted);
    for (const Json &object : objects) {
        EXPECT_EQ(object["tracks"], 1);
        EXPECT_EQ(object["noteExtension"], 1);
        EXPECT_EQ(object["structureError"], false);
        EXPECT_EQ(object["stoppedAt"], nullptr);
        EXPECT_EQ(object["warnings"], Json::array());
        EXPECT_EQ(object["loops"],
            Json::parse(R"([{"track": 1, "id": 0, "startOffset": 33, "endOffset": 41,
                "startSeconds": 0.0, "endSeconds": 0.48, "lengthSeconds": 0.48,
                "countField": 2, "passes": 3, "seam": {"differs": [], "held": []}}])"));
        EXPECT_DOUBLE_EQ(object["lengthSeconds"].get<double>(), 0.68);
        EXPECT_DOUBLE_EQ(object["playSeconds"].get<double>(), 0.68 + 2 * 0.48);
        EXPECT_EQ(object["playsForever"], false);
    }
}

TEST(CliList, StructureErrorMidwayEndsTheRowsWithWhereTheWalkStopped)
{
    CliSandbox box;
    writeFile(box.file("broken.mld"), brokenMelody());

    CliResult text = box.run({ "--list", "broken.mld" });
    CliResult json = box.run({ "--list", "--json", "broken.mld" });

    // No tempo event: only tick 0 has a time. The loops are listed; the melody's length is not
    // known, for the tracks after the stop are unread.
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
        "tracks 3, note extension 0\n"
        "track  offset  tick      time  what    kind   id  count  byte\n"
        "    1    0x15     0  0:00.000  marker  start   0      0  0x00\n"
        "    1    0x1C     1         -  marker  end     0      1  0x05\n"
        "    2    0x28     2         -  marker  start   1      0  0x40\n"
        "    2    0x2F     5         -  marker  end     1      1  0x45\n"
        "structure error in track 3 at offset 0x33: the track chunk's header is cut short by the "
        "end of the file\n"
        "loop: track 1, id 0, 0:00.000 to -, body -, passes 2\n"
        "loop: track 2, id 1, - to -, body -, passes 2\n"
        "length - (the walk stopped at a structure error), plays -\n"
        "warning: track 1, offset 0x1C: no tempo event before tick 1\n"
        "warning: track 2, offset 0x28: marker outside track 1: some players read loop points only "
        "in the first track\n"
        "warning: track 2, offset 0x28: no tempo event before tick 2\n"
        "warning: track 2, offset 0x2F: marker outside track 1: some players read loop points only "
        "in the first track\n"
        "warning: track 2, offset 0x2F: no tempo event before tick 5\n");

    EXPECT_EQ(json.status, 1);
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    EXPECT_EQ(objects[0]["structureError"], true);
    EXPECT_EQ(objects[0]["stoppedAt"],
        Json::parse(
            R"({"track": 3, "offset": 51, "message": "the track chunk's header is cut short by the end of the file"})"));
    EXPECT_EQ(objects[0]["events"].size(), 4u);
    EXPECT_EQ(objects[0]["warnings"][3], Json::parse(R"({"track": 2, "offset": 47, "message":
            "marker outside track 1: some players read loop points only in the first track"})"));
    EXPECT_EQ(objects[0]["events"][1]["seconds"], nullptr);
    EXPECT_EQ(objects[0]["loops"][1]["startSeconds"], nullptr);
    EXPECT_EQ(objects[0]["lengthSeconds"], nullptr);
    EXPECT_EQ(objects[0]["playSeconds"], nullptr);
    EXPECT_EQ(objects[0]["playsForever"], false);
}

// A start in track 2 at 10 s and an end in track 3 at 1 s: no loop, whose body would be less
// than nothing, but a start without an end and an end without a start.
TEST(CliList, AStartAndAnEndInTwoTracksMakeNoLoop)
{
    CliSandbox box;
    // FF C0 0A: timebase 6, tempo 10, so a tick lasts 1 s.
    writeFile(box.file("tracks.mld"),
        MldBuilder().track(shortEvent(0xC0, 10)).track(loopStart(10)).track(loopEnd(1)).build());

    CliResult text = box.run({ "--list", "tracks.mld" });
    CliResult json = box.run({ "--list", "--json", "tracks.mld" });

    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
        "tracks 3, note extension 0\n"
        "track  offset  tick      time  what    kind   id  count  byte\n"
        "    2    0x21    10  0:10.000  marker  start   0      0  0x00\n"
        "    3    0x2D     1  0:01.000  marker  end     0      1  0x05\n"
        "length 0:10.000, plays 0:10.000\n"
        "warning: track 2, offset 0x21: marker outside track 1: some players read loop points only "
        "in the first track\n"
        "warning: track 2, offset 0x21: loop start of id 0 has no end after it\n"
        "warning: track 3, offset 0x2D: loop end of id 0 has no start before it\n"
        "warning: track 3, offset 0x2D: marker outside track 1: some players read loop points only "
        "in the first track\n");
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    EXPECT_EQ(objects[0]["loops"], Json::array());
    EXPECT_EQ(objects[0]["warnings"].size(), 4u);
    EXPECT_EQ(objects[0]["playSeconds"], 10.0);
}

TEST(CliList, AFileThatCannotBeReadIsReportedAndTheOthersAreListed)
{
    CliSandbox box;
    writeFile(box.file("a.mld"), loopMelody());
    writeFile(box.file("c.mld"), MldBuilder().build());

    CliResult text = box.run({ "--list", "a.mld", "missing.mld", "c.mld" });
    CliResult json = box.run({ "--list", "--json", "a.mld", "missing.mld", "c.mld" });

    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out.rfind("==> a.mld <==\ntracks 1", 0), 0u) << text.out;
    const std::string tail = "\n==> missing.mld <==\n\n==> c.mld <==\n"
                             "tracks 0, note extension 0\n"
                             "track  offset  tick  time  what  kind  id  count  byte\n"
                             "(no loop markers or loop points)\n"
                             "length 0:00.000, plays 0:00.000\n";
    ASSERT_GE(text.out.size(), tail.size());
    EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail);
    for (const CliResult &result : { text, json }) {
        EXPECT_EQ(result.err.rfind("tolvane-cli: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("missing.mld"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    }

    // One object per FILE, in their order: the one that cannot be read says why, as stderr does.
    EXPECT_EQ(json.status, 1);
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 3u) << json.out;
    EXPECT_EQ(objects[0]["file"], "a.mld");
    const std::string why = json.err.substr(std::string("tolvane-cli: ").size());
    EXPECT_EQ(objects[1],
        (Json { { "file", "missing.mld" }, { "error", why.substr(0, why.size() - 1) } }));
    EXPECT_EQ(objects[2]["file"], "c.mld");
    EXPECT_EQ(objects[2]["events"], Json::array());
}

// The exit status: 0 when every FILE was read and walked to its end, whatever it warns of.
struct ListStatusRow {
    const char *label;
    friend void PrintTo(const ListStatusRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> arguments;
    int status;
    std::string errPart; // "" when stderr must be empty
};

class CliListStatus : public testing::TestWithParam<ListStatusRow> { };

TEST_P(CliListStatus, FollowsTheWalkNotTheWarnings)
{
    const ListStatusRow &row = GetParam();
    CliSandbox box;
    writeFile(
        box.file("warns.mld"), MldBuilder().track(concat({ noteEvent(), loopStart() })).build());
    writeFile(box.file("broken.mld"), brokenMelody());
    writeFile(box.file("bad.mld"), MldBuilder().tag("melx").build());

    CliResult result = box.run(row.arguments);

    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    if (row.errPart.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(row.errPart), std::string::npos) << result.err;
    }
    EXPECT_FALSE(box.exists("tolvane.log"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliListStatus,
    testing::Values(ListStatusRow { "WarningsAloneAreStatus0", { "--list", "warns.mld" }, 0, "" },
        ListStatusRow { "JsonWithWarningsIsStatus0", { "--json", "--list", "warns.mld" }, 0, "" },
        ListStatusRow {
            "StructureErrorInAnyFileIsStatus1", { "--list", "warns.mld", "broken.mld" }, 1, "" },
        ListStatusRow { "NotAMelodyIsStatus1", { "--list", "--json", "bad.mld" }, 1, "" },
        ListStatusRow { "JsonWithoutListIsAUsageError", { "--json", "warns.mld" }, 2,
            "--json can only be used with --list" },
        ListStatusRow { "ListWithoutFileIsAUsageError", { "--list" }, 2, "no FILE given" }),
    ByLabel());

// One loop of two passes from tick 0 with a note of voice 0 (channel 1, key 45 + pitch 10) at
// its start, `body` after it, the end 8 ticks later, the track's end 5 after that.
Bytes seamMelody(const Bytes &before, const Bytes &body, std::uint8_t noteGate = 5)
{
    return MldBuilder()
        .track(concat({ tempo48x125, before, loopStart(), Bytes { 0, 0x0A, noteGate }, body,
            loopEnd(8), shortEvent(0xDF, 0, 5) }))
        .build();
}

// FF E0: voice 0's program 1 (General MIDI 9) before the loop, 3 (24) in its body.
const Bytes programBefore = shortEvent(0xE0, 1);
const Bytes programInBody = shortEvent(0xE0, 3, 2);

// A loop's seam in the table's warnings and in the JSON's loop object.
struct SeamListRow {
    const char *label;
    friend void PrintTo(const SeamListRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    std::string warning; // "" for none
    Json seam;
};

class CliListSeam : public testing::TestWithParam<SeamListRow> { };

TEST_P(CliListSeam, IsAWarningAndTheLoopsSeam)
{
    const SeamListRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("tune.mld"), row.melody);

    CliResult text = box.run({ "--list", "tune.mld" });
    CliResult json = box.run({ "--list", "--json", "tune.mld" });

    EXPECT_EQ(text.status, 0) << text.err;
    const std::size_t warningAt = text.out.find("warning: ");
    EXPECT_EQ(warningAt == std::string::npos ? "" : text.out.substr(warningAt),
        row.warning.empty() ? "" : row.warning + "\n");
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    ASSERT_EQ(objects[0]["loops"].size(), 1u);
    EXPECT_EQ(objects[0]["loops"][0]["seam"], row.seam);
    if (!row.seam.is_null()) {
        EXPECT_EQ(objects[0]["warnings"], Json::array()); // the seam's findings are the seam's
    }
}

INSTANTIATE_TEST_SUITE_P(Seams, CliListSeam,
    testing::Values(
        SeamListRow { "ProgramChangeInTheBody", seamMelody(programBefore, programInBody),
            "warning: track 1, offset 0x28: loop 0 (id 0): channel 1 comes back with program 24, "
            "not 9: its second pass sounds otherwise than its first",
            Json::parse(R"({"differs": [{"channel": 1, "what": "program", "start": 9, "end": 24}],
                "held": []})") },
        // No program before the loop: the player's own, which --midi does not send.
        SeamListRow { "ProgramNotSetBeforeTheLoop", seamMelody({}, programInBody),
            "warning: track 1, offset 0x24: loop 0 (id 0): channel 1 comes back with program 24, "
            "not the player's own (the play sets none before the loop): its second pass sounds "
            "otherwise than its first",
            Json::parse(R"({"differs": [{"channel": 1, "what": "program", "start": null,
                "end": 24}], "held": []})") },
        // A gate of 30 from tick 0, the jump at tick 8: 22 ticks left.
        SeamListRow { "HeldNote", seamMelody({}, {}, 30),
            "warning: track 1, offset 0x20: loop 0 (id 0): channel 1, key 55 (from tick 0) still "
            "sounds at the jump, 22 ticks before its gate ends: it rings on over the start of the "
            "next "
            "pass",
            Json::parse(R"({"differs": [], "held": [{"channel": 1, "key": 55, "tick": 0,
                "remainingTicks": 22}]})") },
        // A gate of 9 from tick 0: one tick left.
        SeamListRow { "HeldNoteOneTick", seamMelody({}, {}, 9),
            "warning: track 1, offset 0x20: loop 0 (id 0): channel 1, key 55 (from tick 0) still "
            "sounds at the jump, 1 tick before its gate ends: it rings on over the start of the "
            "next "
            "pass",
            Json::parse(R"({"differs": [], "held": [{"channel": 1, "key": 55, "tick": 0,
                "remainingTicks": 1}]})") },
        SeamListRow { "ProgramSetBackIsClean",
            seamMelody(programBefore, concat({ programInBody, shortEvent(0xE0, 1, 2) })), "",
            Json::parse(R"({"differs": [], "held": []})") },
        // The play ends at a loop of no length: no jump, only the loop's own warning.
        SeamListRow { "LoopOfNoLengthHasNoSeam",
            MldBuilder()
                .track(concat({ tempo48x125, loopStart(), Bytes { 0, 0x0A, 30 }, loopEnd(),
                    shortEvent(0xDF, 0, 5) }))
                .build(),
            "warning: track 1, offset 0x20: loop of no length: its start (track 1, offset 0x19) is "
            "on the same tick, 0: some players end the whole melody there",
            nullptr }),
    ByLabel());

// --check: status 1 for any warning, a seam's findings included; without it warnings keep 0.
struct CheckRow {
    const char *label;
    friend void PrintTo(const CheckRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> arguments;
    int status;
    std::string errPart; // "" when stderr must be empty
};

class CliListCheck : public testing::TestWithParam<CheckRow> { };

TEST_P(CliListCheck, ExitStatus)
{
    const CheckRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("clean.mld"),
        seamMelody(programBefore, concat({ programInBody, shortEvent(0xE0, 1, 2) })));
    writeFile(box.file("seam.mld"), seamMelody(programBefore, programInBody));
    writeFile(
        box.file("warns.mld"), MldBuilder().track(concat({ noteEvent(), loopStart() })).build());

    CliResult result = box.run(row.arguments);

    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    if (row.errPart.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(row.errPart), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliListCheck,
    testing::Values(CheckRow { "CleanIsStatus0", { "--list", "--check", "clean.mld" }, 0, "" },
        CheckRow { "SeamFindingIsStatus1", { "--list", "--check", "seam.mld" }, 1, "" },
        CheckRow { "SeamFindingWithoutCheckIsStatus0", { "--list", "seam.mld" }, 0, "" },
        CheckRow { "WarningIsStatus1", { "--check", "--list", "warns.mld" }, 1, "" },
        CheckRow {
            "AnyFileCounts", { "--list", "--check", "clean.mld", "seam.mld", "clean.mld" }, 1, "" },
        CheckRow { "JsonToo", { "--list", "--json", "--check", "seam.mld" }, 1, "" },
        CheckRow { "JsonCleanIsStatus0", { "--list", "--json", "--check", "clean.mld" }, 0, "" },
        CheckRow { "CheckWithoutListIsAUsageError", { "--check", "clean.mld" }, 2,
            "--check can only be used with --list" },
        CheckRow { "CheckWithMidiIsAUsageError", { "--midi", "--check", "clean.mld" }, 2,
            "--check can only be used with --list" }),
    ByLabel());

// The closing line and its JSON for the plays that do not end with the melody.
struct PlayRow {
    const char *label;
    friend void PrintTo(const PlayRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    std::string loopCounts;
    std::string loopLine;
    std::string closingLine;
    Json passes;
    Json playSeconds;
    bool playsForever;
    Json soundsUntil;
};

class CliListPlay : public testing::TestWithParam<PlayRow> { };

TEST_P(CliListPlay, IsShownInTheClosingLineAndTheJson)
{
    const PlayRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("tune.mld"), row.melody);
    writeFile(box.file("tune.lpd"), row.loopCounts);

    CliResult text = box.run({ "--list", "tune.mld" });
    CliResult json = box.run({ "--list", "--json", "tune.mld" });

    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n" + row.loopLine + "\n" + row.closingLine + "\n"), std::string::npos)
        << text.out;
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    ASSERT_EQ(objects[0]["loops"].size(), 1u);
    EXPECT_EQ(objects[0]["loops"][0]["passes"], row.passes);
    EXPECT_EQ(objects[0]["lengthSeconds"], 1.0);
    EXPECT_EQ(objects[0]["playSeconds"], row.playSeconds);
    EXPECT_EQ(objects[0]["playsForever"], row.playsForever);
    EXPECT_EQ(objects[0]["soundsUntil"], row.soundsUntil);
}

// 0.01 s ticks; the loop starts at 0.3 s; the melody ends at tick 100, 1 s.
Bytes playMelody(std::uint8_t bodyTicks)
{
    return MldBuilder()
        .track(concat({ tempo48x125, noteEvent(), loopStart(30), loopEnd(bodyTicks),
            shortEvent(0xDF, 0, static_cast<std::uint8_t>(70 - bodyTicks)) }))
        .build();
}

INSTANTIATE_TEST_SUITE_P(Plays, CliListPlay,
    testing::Values(
        // Loop-count line 1 stores 0: count field 0.
        PlayRow { "CountField0PlaysForEver", playMelody(20), "1\r\n",
            "loop: track 1, id 0, 0:00.300 to 0:00.500, body 0:00.200, passes for ever",
            "length 0:01.000, plays for ever: the loop of id 0 in track 1 (end at offset 0x20) has "
            "count field 0",
            nullptr, nullptr, true, nullptr },
        PlayRow { "LoopOfNoLengthEndsThePlay", playMelody(0), "3\r\n",
            "loop: track 1, id 0, 0:00.300 to 0:00.300, body 0:00.000, passes 3",
            "length 0:01.000, plays 0:00.300: the loop of id 0 in track 1 (end at offset 0x20) is "
            "of no length and ends the play",
            // The note of 34 ticks from tick 0 is stopped with the play at tick 30.
            3, 0.3, false, 0.3 }),
    ByLabel());

// Where the notes that still sound at the play's end sound until: in the closing line when
// later than the play's end, and always in the JSON.
struct SoundEndRow {
    const char *label;
    friend void PrintTo(const SoundEndRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    std::string closingLine;
    double playSeconds;
    double soundsUntil;
};

class CliListSoundEnd : public testing::TestWithParam<SoundEndRow> { };

TEST_P(CliListSoundEnd, IsShownWhenLaterThanThePlaysEnd)
{
    const SoundEndRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("tune.mld"), row.melody);

    CliResult text = box.run({ "--list", "tune.mld" });
    CliResult json = box.run({ "--list", "--json", "tune.mld" });

    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n" + row.closingLine + "\n"), std::string::npos) << text.out;
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    EXPECT_DOUBLE_EQ(objects[0]["playSeconds"].get<double>(), row.playSeconds);
    EXPECT_DOUBLE_EQ(objects[0]["soundsUntil"].get<double>(), row.soundsUntil);
}

INSTANTIATE_TEST_SUITE_P(Plays, CliListSoundEnd,
    testing::Values(
        // A note of 10 ticks of 0.01 s in a track of 30.
        SoundEndRow { "NothingRingsOn",
            MldBuilder()
                .track(concat({ tempo48x125, Bytes { 0, 0x05, 10 }, shortEvent(0xDF, 0, 30) }))
                .build(),
            "length 0:00.300, plays 0:00.300", 0.3, 0.3 },
        // A note of 80 ticks in a track of 30.
        SoundEndRow { "ANoteRingsOnPastThePlay",
            MldBuilder()
                .track(concat({ tempo48x125, Bytes { 0, 0x05, 80 }, shortEvent(0xDF, 0, 30) }))
                .build(),
            "length 0:00.300, plays 0:00.300, sounds until 0:00.800", 0.3, 0.8 },
        // A note of 40 ticks from tick 0 still sounds at the jump (tick 20) of the loop of
        // ticks 10 to 20, played twice, with 20 ticks left: it ends at tick 30 of the second
        // pass, 0.4 s in the play, which ends at 0.35 s (tick 25 and the body again).
        SoundEndRow { "ANoteRingsThroughAJumpPastThePlay",
            MldBuilder()
                .track(concat({ tempo48x125, Bytes { 0, 0x05, 40 }, loopStart(10), loopEnd(10),
                    shortEvent(0xDF, 0, 5) }))
                .build(),
            "length 0:00.250, plays 0:00.350, sounds until 0:00.400", 0.35, 0.4 }),
    ByLabel());

TEST(CliList, HeaderThatCannotBeReadShowsNoTracks)
{
    CliSandbox box;
    writeFile(box.file("bad.mld"), MldBuilder().tag("melx").build());

    CliResult text = box.run({ "--list", "bad.mld" });
    CliResult json = box.run({ "--list", "--json", "bad.mld" });

    EXPECT_EQ(text.out,
        "track  offset  tick  time  what  kind  id  count  byte\n"
        "structure error in the header at offset 0x0: the file does not begin with \"melo\"\n");
    const std::vector<Json> objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    EXPECT_EQ(objects[0]["tracks"], nullptr);
    EXPECT_EQ(objects[0]["stoppedAt"]["track"], 0);
}

// JSON is UTF-8, and so is a name inside the program on every system: it goes in as it is
// (on Windows, whatever the ANSI code page); elsewhere a byte that is no UTF-8 becomes U+FFFD.
struct JsonNameRow {
    const char *label;
    friend void PrintTo(const JsonNameRow &row, std::ostream *os) { *os << row.label; }
    std::string fileName;
    std::string inJson;
};

class CliListJsonName : public testing::TestWithParam<JsonNameRow> { };

TEST_P(CliListJsonName, IsWrittenAsUtf8)
{
    const JsonNameRow &row = GetParam();
    CliSandbox box;
    // Joined as bytes, not through a path, which would take them for UTF-8.
    writeFile(box.file(".") + "/" + row.fileName, loopMelody());

    CliResult result = box.run({ "--list", "--json", row.fileName });

    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<Json> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u) << result.out;
    EXPECT_EQ(objects[0]["file"], row.inJson);
}

INSTANTIATE_TEST_SUITE_P(Names, CliListJsonName,
    testing::Values(JsonNameRow { "AsciiAsItIs", "song.mld", "song.mld" },
        JsonNameRow { "Utf8AsItIs", "曲.mld", "曲.mld" },
        JsonNameRow { "EveryScriptAsItIs", everyScript + ".mld", everyScript + ".mld" }
#ifndef _WIN32
        ,
        JsonNameRow {
            "ByteThatIsNoUtf8BecomesReplacementCharacter", "a\xff.mld", "a\xef\xbf\xbd.mld" }
#endif
        ),
    ByLabel());

// The melody's title, copyright and date sub-chunks (Shift-JIS) in the JSON, as UTF-8.
struct JsonTextsRow {
    const char *label;
    friend void PrintTo(const JsonTextsRow &row, std::ostream *os) { *os << row.label; }
    MldBuilder header; // its sub-chunks; the loop melody's track follows
    Json title;
    Json copyright;
    Json date;
};

class CliListJsonTexts : public testing::TestWithParam<JsonTextsRow> { };

TEST_P(CliListJsonTexts, AreUtf8OrNull)
{
    const JsonTextsRow &row = GetParam();
    CliSandbox box;
    MldBuilder melody = row.header;
    writeFile(box.file("song.mld"),
        melody.noteExtension(1)
            .track(concat({ tempo48x125, loopStart(), noteEvent(1), loopEnd(0x30) }))
            .build());

    CliResult result = box.run({ "--list", "--json", "song.mld" });

    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<Json> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u) << result.out;
    EXPECT_EQ(objects[0]["title"], row.title);
    EXPECT_EQ(objects[0]["copyright"], row.copyright);
    EXPECT_EQ(objects[0]["date"], row.date);
    // The three follow the file's name, and the JSON holds the UTF-8 itself, not escapes.
    EXPECT_EQ(result.out.rfind("{\"file\":\"song.mld\",\"title\":" + row.title.dump(-1, ' ', false)
                      + ",\"copyright\":",
                  0),
        0u)
        << result.out;
}

const Bytes japaneseTitle = { 0x93, 0xFA, 0x96, 0x7B, 0x82, 0xCC, 0x89, 0xCC }; // 日本の歌
// (C) 2001 夏
const Bytes japaneseCopyright = { '(', 'C', ')', ' ', '2', '0', '0', '1', ' ', 0x89, 0xC4 };

INSTANTIATE_TEST_SUITE_P(Texts, CliListJsonTexts,
    testing::Values(JsonTextsRow { "NoneAreNull", MldBuilder(), nullptr, nullptr, nullptr },
        JsonTextsRow { "JapaneseAsUtf8",
            MldBuilder()
                .info("titl", japaneseTitle)
                .info("copy", japaneseCopyright)
                .info("date", { '2', '0', '0', '1', '0', '4', '0', '1' }),
            "日本の歌", "(C) 2001 夏", "20010401" },
        // 0x80 and 0xFD begin no character, 0x89 lacks its trail byte: each becomes U+FFFD.
        JsonTextsRow { "NotShiftJisBecomesReplacementCharacters",
            MldBuilder().info("titl", { 'a', 0x80, 'b', 0xFD, 0x89 }),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd",
            nullptr, nullptr },
        JsonTextsRow { "EmptyIsEmptyAndTrailingNulsGo",
            MldBuilder().info("titl", {}).info("date", { '2', '0', '0', '1', 0, 0 }), "", nullptr,
            "2001" }),
    ByLabel());

} // namespace
