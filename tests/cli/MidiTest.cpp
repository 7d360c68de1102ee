// tolvane-cli --midi, run as a user runs it: a MIDI file beside each melody or in --output,
// one line per FILE, the same file before a run and after it, and what makes a FILE fail
// (a structure error, a play that cannot be timed or is too long, a name clash) with the
// next FILE still written.

#include "CliCases.h"
#include "CliRunner.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tolvane::test;

// FF C3 7D: timebase 48, tempo 125: a tick is 0.01 s.
const Bytes centiseconds = shortEvent(0xC3, 125);

// A loop for ever (count field 0: .lpd line 1) after 0.1 s, its body 0.2 s; FF E6 and a long
// event are left out of the MIDI.
Bytes foreverMelody()
{
    return MldBuilder()
        .track(concat({ centiseconds, loopStart(10), Bytes { 0, 0x05, 5 }, shortEvent(0xE6, 3),
            longEvent(0xF1, { 1 }), loopEnd(20), shortEvent(0xDF, 0, 10) }))
        .build();
}

// Four loops of 16 passes (loop points of identifiers 0 to 3, count field 15), one inside the
// other, round a body of 0.16 s: 65,536 passes, nearly three hours.
Bytes threeHourMelody()
{
    Bytes events = centiseconds;
    for (std::uint8_t id = 0; id < 4; ++id)
        events = concat({ events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6)) });
    events = concat({ events, Bytes { 16, 0x00, 1 } });
    for (int id = 3; id >= 0; --id)
        events = concat(
            { events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6 | 15 << 2 | 1)) });
    return MldBuilder().track(events).build();
}

#ifndef _WIN32
// The same four loops round a body of 128 notes of one tick: 8.4 million notes, a MIDI file of
// about 67 MB from a melody of 400 bytes.
Bytes nestedLoopsOfNotes()
{
    Bytes events = centiseconds;
    for (std::uint8_t id = 0; id < 4; ++id)
        events = concat({ events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6)) });
    for (std::uint8_t note = 0; note < 128; ++note)
        events = concat({ events, Bytes { 1, static_cast<std::uint8_t>(note % 60), 1 } });
    for (int id = 3; id >= 0; --id)
        events = concat(
            { events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6 | 15 << 2 | 1)) });
    return MldBuilder().track(events).build();
}

struct MemoryRow {
    const char *label;
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err;
};

class CliMidiInLittleMemory : public testing::TestWithParam<MemoryRow> { };

// Under an address space of 32 MiB, half the MIDI file's size: the file is streamed to its save,
// so it is written whole, or refused for what it is, never given up for want of memory.
TEST_P(CliMidiInLittleMemory, WritesTheFileOrRefusesItButNeverRunsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) // clang's way of saying it
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#endif
    const MemoryRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("nested.mld"), nestedLoopsOfNotes());
    writeFile(box.file("nested.mid"), "an earlier file");
    std::vector<std::string> arguments = { "--midi" };
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back("nested.mld");
    CliOptions options;
    options.runUnder = { "/usr/bin/prlimit", "--as=" + std::to_string(32ul << 20), "--" };

    const CliResult result = box.run(arguments, options);

    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    const std::string midi = readFile(box.file("nested.mid"));
    if (row.status != 0) {
        EXPECT_EQ(midi, "an earlier file");
    } else {
        ASSERT_GT(midi.size(), 64u << 20);
        EXPECT_EQ(midi.substr(0, 4), "MThd");
        EXPECT_EQ(midi.substr(14, 4), "MTrk");
        const std::uint64_t length = std::uint64_t { std::uint8_t(midi[18]) } << 24
            | std::uint64_t { std::uint8_t(midi[19]) } << 16
            | std::uint64_t { std::uint8_t(midi[20]) } << 8 | std::uint8_t(midi[21]);
        EXPECT_EQ(length, midi.size() - 22); // the length field, written at the end
        EXPECT_EQ(midi.substr(midi.size() - 3), std::string("\xFF\x2F\x00", 3));
    }
    for (const std::filesystem::directory_entry &entry :
        std::filesystem::directory_iterator(box.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tolvane-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Plays, CliMidiInLittleMemory,
    testing::Values(MemoryRow { "WrittenThoughTwiceTheMemory", { "--max-minutes", "2000" }, 0,
                        "nested.mid: plays 1398:06.080; everything carried over\n", "" },
        MemoryRow { "RefusedAsTooLong", {}, 1, "",
            "tolvane-cli: nested.mld: the play would last 1398:06.080, longer than --max-minutes "
            "60: no MIDI file written\n" }),
    ByLabel());
#endif

TEST(CliMidi, WritesTheMidiFileBesideTheMelodyAndNothingElse)
{
    CliSandbox box;
    writeFile(box.file("tolvane.log"), "an earlier run\r\n");
    writeFile(box.file("song.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--midi", "song.mld" });

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "song.mid: plays 0:00.970; everything carried over\n");
    EXPECT_EQ(readFile(box.file("song.mid")).substr(0, 4), "MThd");
    EXPECT_EQ(readBytes(box.file("song.mld")), timedLoopMelody());
    EXPECT_EQ(box.log(), "an earlier run\r\n");
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

// The melody's title and copyright go into its MIDI file as they are stored, Shift-JIS, at
// tick 0 before the play: the copyright notice (FF 02), then the name (FF 03). The date has
// no event of its own.
TEST(CliMidi, CarriesTheTitleAndCopyrightAsStored)
{
    CliSandbox box;
    const Bytes title = { 0x93, 0xFA, 0x96, 0x7B, 0x82, 0xCC, 0x89, 0xCC, 0x80 }; // 日本の歌, 0x80
    const Bytes copyright = { '(', 'C', ')', ' ', 0x89, 0xC4 }; // (C) 夏
    writeFile(box.file("song.mld"),
        MldBuilder()
            .info("titl", title)
            .info("date", { '2', '0', '0', '1' })
            .info("copy", copyright)
            .noteExtension(1)
            .track(concat({ shortEvent(0xC3, 125), loopStart(), noteEvent(1), loopEnd(0x30) }))
            .build());
    writeFile(box.file("plain.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--midi", "song.mld", "plain.mld" });

    ASSERT_EQ(result.status, 0) << result.err;
    const Bytes file = readBytes(box.file("song.mid"));
    const Bytes events
        = concat({ { 0x00, 0xFF, 0x02, 6 }, copyright, { 0x00, 0xFF, 0x03, 9 }, title });
    constexpr std::ptrdiff_t trackStart = 14 + 8;
    ASSERT_GE(file.size(), trackStart + events.size());
    EXPECT_EQ(Bytes(file.begin() + trackStart,
                  file.begin() + trackStart + static_cast<std::ptrdiff_t>(events.size())),
        events);
    // A melody without them: the play's first event comes first.
    const Bytes plain = readBytes(box.file("plain.mid"));
    ASSERT_GE(plain.size(), trackStart + 2u);
    EXPECT_EQ(plain[trackStart + 1], 0xB0);
}

TEST(CliMidi, AMelodyBeforeARunAndItsCopyAfterItGiveTheSameFile)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), foreverMelody());
    writeFile(box.file("song.lpd"), std::string("1\n")); // stores 0: the loop plays for ever
    ASSERT_EQ(box.run({ "song.mld" }).status, 0);
    std::filesystem::copy_file(pathOf(box.file("song.lpd")), pathOf(box.file("song_lp.lpd")));

    const CliResult result = box.run({ "--midi", "song.mld", "song_lp.mld" });

    EXPECT_EQ(result.status, 0) << result.err;
    const std::string line = ": plays 0:00.300, then loops for ever from 0:00.100; not carried "
                             "over: 1 FF E6, 1 FF F1\n";
    EXPECT_EQ(result.out, "song.mid" + line + "song_lp.mid" + line);
    EXPECT_EQ(readBytes(box.file("song.mid")), readBytes(box.file("song_lp.mid")));
}

TEST(CliMidi, PassesUnrollTheLoopForEver)
{
    const struct {
        const char *passes;
        std::string line;
    } rows[] = {
        { "3",
            "song.mid: plays 0:00.700, its loop for ever played 3 times; "
            "not carried over: 1 FF E6, 1 FF F1\n" },
        { "1",
            "song.mid: plays 0:00.300, its loop for ever played once; "
            "not carried over: 1 FF E6, 1 FF F1\n" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.passes);
        CliSandbox box;
        writeFile(box.file("song.mld"), foreverMelody());
        writeFile(box.file("song.lpd"), std::string("1\n"));

        const CliResult result = box.run({ "--midi", "--passes", row.passes, "song.mld" });

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, row.line);
        EXPECT_EQ(readFile(box.file("song.mid")).find("loopStart"), std::string::npos);
    }
}

TEST(CliMidi, OutputFolderTakesTheFilesAndAClashIsAnError)
{
    CliSandbox box;
    std::filesystem::create_directory(box.path() / "a");
    std::filesystem::create_directory(box.path() / "b");
    std::filesystem::create_directory(box.path() / "out");
    writeFile(box.file("a/song.mld"), timedLoopMelody());
    writeFile(box.file("b/song.mld"), foreverMelody());
    writeFile(box.file("b/other.mld"), timedLoopMelody());

    const CliResult result
        = box.run({ "--midi", "--output", "out", "a/song.mld", "b/song.mld", "b/other.mld" });

    EXPECT_EQ(result.status, 1);
#ifdef _WIN32
    const std::string out = "out\\";
#else
    const std::string out = "out/";
#endif
    EXPECT_EQ(result.out,
        out + "song.mid: plays 0:00.970; everything carried over\n" + out
            + "other.mid: plays 0:00.970; everything carried over\n");
    EXPECT_EQ(result.err,
        "tolvane-cli: b/song.mld: its MIDI file " + out
            + "song.mid is that of a/song.mld, written before: not written over it\n");
    // The first melody's file, not the second's (which has no tempo event at the start... its
    // loop).
    EXPECT_EQ(box.run({ "--midi", "--output", "b", "a/song.mld" }).status, 0);
    EXPECT_EQ(readBytes(box.file("out/song.mid")), readBytes(box.file("b/song.mid")));
    EXPECT_FALSE(box.exists("a/song.mid"));
}

TEST(CliMidi, TheMidiFileNeverReplacesItsMelody)
{
    CliSandbox box;
    writeFile(box.file("tune.mid"), timedLoopMelody());

    const CliResult result = box.run({ "--midi", "tune.mid" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
        "tolvane-cli: tune.mid: its MIDI file tune.mid would replace the melody itself: not "
        "written\n");
    EXPECT_EQ(readBytes(box.file("tune.mid")), timedLoopMelody());
}

// A melody named .mid beside another of its name: neither FILE's MIDI file replaces it, in
// either order.
TEST(CliMidi, TheMidiFileNeverReplacesAnotherMelodyOfTheCall)
{
    const std::string itself = "tolvane-cli: tune.mid: its MIDI file tune.mid would replace the "
                               "melody itself: not written\n";
    const std::string other = "tolvane-cli: tune.mld: its MIDI file tune.mid would replace the "
                              "melody tune.mid, given too: not written\n";
    for (const bool midFirst : { false, true }) {
        SCOPED_TRACE(midFirst ? "tune.mid first" : "tune.mld first");
        CliSandbox box;
        writeFile(box.file("tune.mid"), timedLoopMelody());
        writeFile(box.file("tune.mld"), foreverMelody());

        const CliResult result
            = box.run(midFirst ? std::vector<std::string> { "--midi", "tune.mid", "tune.mld" }
                               : std::vector<std::string> { "--midi", "tune.mld", "tune.mid" });

        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, midFirst ? itself + other : other + itself);
        EXPECT_EQ(readBytes(box.file("tune.mid")), timedLoopMelody());
    }
}

// An earlier MIDI file is no melody: given as a FILE too (as "*" gives it), it is still
// replaced by the melody's new one.
TEST(CliMidi, AnEarlierMidiFileGivenAsAFileIsStillReplaced)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), foreverMelody());
    ASSERT_EQ(box.run({ "--midi", "song.mld" }).status, 0);
    const Bytes earlier = readBytes(box.file("song.mid"));
    writeFile(box.file("song.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--midi", "song.mid", "song.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
        "tolvane-cli: song.mid: its MIDI file song.mid would replace the melody itself: not "
        "written\n");
    EXPECT_EQ(result.out, "song.mid: plays 0:00.970; everything carried over\n");
    EXPECT_NE(readBytes(box.file("song.mid")), earlier);
}

struct FailingRow {
    const char *label;
    Bytes melody;
    std::vector<std::string> options;
    std::string err;
    std::string loopCounts = ""; // the .lpd file's text; none when empty
};

class CliMidiFails : public ::testing::TestWithParam<FailingRow> { };

TEST_P(CliMidiFails, WritesNoFileSaysWhyAndGoesOnWithTheNextFile)
{
    const FailingRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("bad.mld"), row.melody);
    if (!row.loopCounts.empty())
        writeFile(box.file("bad.lpd"), row.loopCounts);
    writeFile(box.file("good.mld"), timedLoopMelody());
    std::vector<std::string> arguments = { "--midi" };
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back("bad.mld");
    arguments.push_back("good.mld");

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tolvane-cli: bad.mld: " + row.err + "\n");
    EXPECT_EQ(result.out, "good.mid: plays 0:00.970; everything carried over\n");
    EXPECT_FALSE(box.exists("bad.mid"));
    EXPECT_TRUE(box.exists("good.mid"));
}

INSTANTIATE_TEST_SUITE_P(Melodies, CliMidiFails,
    ::testing::Values(FailingRow { "StructureError",
                          MldBuilder().track(Bytes { 0, 0x40, 0x22 }).trackCount(2).build(), {},
                          "structure error in track 2 at offset 0x18: the track chunk's header is "
                          "cut short by the end of the "
                          "file: no MIDI file written" },
        FailingRow { "StopInTheMiddleOfATrack",
            MldBuilder().track(Bytes { 0, 0x40, 0x22, 0, 0xFF }).build(), {},
            "structure error in track 1 at offset 0x18: an event is cut short by the end of the "
            "file: no MIDI file "
            "written" },
        FailingRow { "NoTempoEvent",
            MldBuilder().track(Bytes { 0, 0x40, 0x22, 48, 0xFF, 0xDF, 0 }).build(), {},
            "the play cannot be timed: no tempo event before tick 48: no MIDI file written" },
        FailingRow { "LongerThanAnHour", threeHourMelody(), {},
            "the play would last 174:45.760, longer than --max-minutes 60: no MIDI file written" },
        FailingRow { "LongerThanTheMaximumGiven", foreverMelody(),
            { "--passes", "400", "--max-minutes", "1" },
            "the play would last 1:20.100, longer than --max-minutes 1: no MIDI file written",
            "1\n" },
        // Known from one pass: the passes are not stepped through, past the loop points a
        // play may meet, to find out.
        FailingRow { "ManyPassesLongerThanAnHour", foreverMelody(), { "--passes", "999999999" },
            "the play would last 3333333:19.900, longer than --max-minutes 60: "
            "no MIDI file written",
            "1\n" }),
    ByLabel());

TEST(CliMidi, AMissingMelodyIsReportedAndTheNextFileStillRuns)
{
    CliSandbox box;
    writeFile(box.file("good.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--midi", "missing.mld", "good.mld" });

    EXPECT_EQ(result.status, 1);
    // Named and ended as every other reason for no MIDI file; the system's words between.
    const std::string start = "tolvane-cli: missing.mld: Cannot open file \"";
    const std::string end = ": no MIDI file written\n";
    EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
    ASSERT_GE(result.err.size(), end.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(box.exists("good.mid"));
}

#ifndef _WIN32
TEST(CliMidi, ALinkInTheMidiFilesPlaceIsReplacedNotWrittenThrough)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());
    writeFile(box.file("elsewhere.txt"), std::string("keep me"));
    std::filesystem::create_symlink("elsewhere.txt", box.path() / "song.mid");

    ASSERT_EQ(box.run({ "--midi", "song.mld" }).status, 0);

    EXPECT_FALSE(std::filesystem::is_symlink(box.path() / "song.mid"));
    EXPECT_EQ(readFile(box.file("song.mid")).substr(0, 4), "MThd");
    EXPECT_EQ(readFile(box.file("elsewhere.txt")), "keep me");
}
#endif

TEST(CliMidi, ListJsonCountsWhatTheMidiFileLeavesOut)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), foreverMelody());

    const CliResult result = box.run({ "--list", "--json", "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(nlohmann::json::parse(result.out)["notCarried"],
        nlohmann::json::parse(R"({"FF E6": 1, "FF F1": 1})"));
}

// An --output folder that is not there fails every FILE alike: said once, plainly, before any
// FILE, and nothing is written or made, not even the folder.
struct OutputFolderRow {
    const char *label;
    std::vector<std::string> arguments; // the FILEs song.mld and other.mld follow
    std::string err;
};

class CliOutputFolder : public ::testing::TestWithParam<OutputFolderRow> { };

TEST_P(CliOutputFolder, ThatCannotTakeTheFilesIsSaidOnceAndNothingIsWritten)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());
    writeFile(box.file("other.mld"), timedLoopMelody());
    writeFile(box.file("taken"), std::string("not a folder"));
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(), { "song.mld", "other.mld" });

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tolvane-cli: " + GetParam().err + "\n");
    EXPECT_EQ(result.out, "");
    for (const char *name :
        { "song.mid", "other.mid", "song.wav", "other.wav", "gone", "song_lp.mld", "tolvane.log" })
        EXPECT_FALSE(box.exists(name)) << name;
    EXPECT_EQ(readFile(box.file("taken")), "not a folder");
}

std::vector<OutputFolderRow> outputFolderRows()
{
    std::vector<OutputFolderRow> rows {
        { "MidiIntoAFolderThatIsNotThere", { "--midi", "--output", "gone" },
            "the folder gone, given with --output, does not exist: no MIDI file written" },
        { "MidiIntoAFolderInOneThatIsNotThere", { "--midi", "--output=gone/deeper" },
            "the folder gone/deeper, given with --output, does not exist: no MIDI file written" },
        { "MidiIntoAFile", { "--output", "taken", "--midi" },
            "taken, given with --output, is not a folder: no MIDI file written" },
    };
#if TOLVANE_HAS_RENDER
    rows.push_back({ "RenderIntoAFolderThatIsNotThere", { "--render", "--output", "gone" },
        "the folder gone, given with --output, does not exist: no audio file written" });
    rows.push_back({ "RenderIntoAFile", { "--render", "--output", "taken" },
        "taken, given with --output, is not a folder: no audio file written" });
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CliOutputFolder, ::testing::ValuesIn(outputFolderRows()), ByLabel());

struct UsageRow {
    const char *label;
    std::vector<std::string> arguments;
    std::string err;
};

class CliMidiUsage : public ::testing::TestWithParam<UsageRow> { };

TEST_P(CliMidiUsage, IsAUsageErrorThatWritesNothing)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());

    const CliResult result = box.run(GetParam().arguments);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tolvane-cli: " + GetParam().err);
    EXPECT_FALSE(box.exists("song.mid"));
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliMidiUsage,
    ::testing::Values(UsageRow { "PassesWithoutMidi", { "--passes", "2", "song.mld" },
                          "--passes can only be used with --midi, --render or --play" },
        UsageRow { "MaxMinutesWithoutMidi", { "song.mld", "--max-minutes=5" },
            "--max-minutes can only be used with --midi or --render" },
        UsageRow { "OutputWithoutMidi", { "--output=out", "song.mld" },
            "--output can only be used with --midi, --render or --picture" },
        UsageRow { "MidiWithList", { "--midi", "--list", "song.mld" },
            "--midi cannot be used with --list" },
        UsageRow { "NoPasses", { "--midi", "--passes", "0", "song.mld" },
            "--passes takes a whole number from 1 up, not '0'" },
        UsageRow { "MinutesNotANumber", { "--midi", "--max-minutes=soon", "song.mld" },
            "--max-minutes takes a whole number from 1 up, not 'soon'" },
        UsageRow { "OutputWithoutAFolder", { "song.mld", "--midi", "--output" },
            "option '--output' needs a value" },
        // The options of --render, and of --render and --play, without them.
        UsageRow { "FadeWithoutRender", { "--fade", "3", "song.mld" },
            "--fade can only be used with --render or --play" },
        UsageRow { "LoopedWithMidi", { "--midi", "--looped", "song.mld" },
            "--looped can only be used with --render" }),
    ByLabel());

} // namespace
