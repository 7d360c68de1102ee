// tolvane-cli --picture, run as a user runs it: NAME.svg beside each melody or in --output,
// one line per FILE, its notes and loops with the times worked out by hand, a structure error
// drawn as far as it was read, and the usage errors. The same on Windows.

#include "CliRunner.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tolvane::test;

// FF C3 7D: timebase 48, tempo 125: a tick is 0.01 s.
const Bytes centiseconds = shortEvent(0xC3, 125);

// Voice 0 at program 6 (FF E0 06: General MIDI 6, Harpsichord, in the low bank); a loop of two
// passes from 0.1 s to 0.3 s round two notes of voice 0 (pitch 5: key 50, 0.05 s long) and one
// of voice 1 (pitch 0: key 45), then 0.1 s more.
Bytes loopedMelody()
{
    // Each event's first byte is the ticks since the one before. The loop starts at tick 10, the
    // notes at 10, 20 (10 + 10) and 25 (20 + 5), the loop ends at 30 (25 + 5) and the track at 40.
    // A note's second byte holds the voice in its top two bits and the pitch below, so 0x40 is
    // voice 1, pitch 0. Its third byte is the length in ticks.
    return MldBuilder()
        .track(concat({ centiseconds, shortEvent(0xE0, 0x06), loopStart(10), Bytes { 0, 0x05, 5 },
            Bytes { 10, 0x40, 10 }, Bytes { 5, 0x05, 5 }, loopEnd(5), shortEvent(0xDF, 0, 10) }))
        .build();
}

// Steps on by one character after a match, so overlapping matches would count too. The tests pass
// whole opening tags with the closing quote of the class, so that a longer class name beginning
// the same way is not counted.
std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

TEST(CliPicture, DrawsTheNotesAndLoopsBesideTheMelodyAndWritesNothingElse)
{
    CliSandbox box;
    writeFile(box.file("tolvane.log"), "an earlier run\r\n");
    writeFile(box.file("song.mld"), loopedMelody());

    const CliResult result = box.run({ "--picture", "song.mld" });

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "song.svg: 3 notes in 2 lanes, 1 loop\n");
    const std::string svg = readFile(box.file("song.svg"));
    EXPECT_EQ(svg.substr(0, 5), "<?xml");
    EXPECT_NE(svg.find("data-unit=\"s\""), std::string::npos);
    // A note inside a loop is drawn once, not once per pass: two passes would sound six notes, the
    // picture holds three.
    EXPECT_EQ(count(svg, "<rect class=\"n\""), 3u);
    // Channels in the picture count from 1, so voice 0 is channel 1. Pitch 5 above key 45 gives
    // key 50, and ticks 10 to 15 give 0.100 to 0.150.
    EXPECT_NE(
        svg.find("data-channel=\"1\" data-key=\"50\" data-start=\"0.100\" data-end=\"0.150\""),
        std::string::npos)
        << svg;
    EXPECT_NE(
        svg.find("data-channel=\"2\" data-key=\"45\" data-start=\"0.200\" data-end=\"0.300\""),
        std::string::npos);
    EXPECT_NE(
        svg.find("data-channel=\"1\" data-key=\"50\" data-start=\"0.250\" data-end=\"0.300\""),
        std::string::npos);
    EXPECT_EQ(count(svg, "<g class=\"loop\""), 1u);
    EXPECT_NE(svg.find("data-track=\"1\" data-id=\"0\" data-start=\"0.100\" data-end=\"0.300\" "
                       "data-passes=\"2\""),
        std::string::npos);
    EXPECT_NE(svg.find(">Harpsichord<"), std::string::npos); // the lane of channel 1
    // The melody is built afresh for the comparison, so a change to even one byte of the input
    // shows.
    EXPECT_EQ(readBytes(box.file("song.mld")), loopedMelody());
    EXPECT_EQ(box.log(), "an earlier run\r\n");
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

TEST(CliPicture, ALoopForEverAndAMelodyWithoutTempoAreSaidSo)
{
    CliSandbox box;
    writeFile(box.file("forever.mld"), loopedMelody());
    // Taken up by its name, which matches the melody's.
    writeFile(box.file("forever.lpd"), "1\r\n"); // count field 0
    // No tempo event, so ticks have no length in seconds. The note starts at tick 4 and lasts 6,
    // to tick 10.
    writeFile(box.file("untimed.mld"),
        MldBuilder().track(concat({ Bytes { 4, 0x05, 6 }, shortEvent(0xDF, 0, 8) })).build());

    const CliResult result = box.run({ "--picture", "forever.mld", "untimed.mld" });

    // A melody without tempo is no failure here, while --midi refuses a play it cannot time.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
        "forever.svg: 3 notes in 2 lanes, 1 loop\n"
        "untimed.svg: 1 note in 1 lane, 0 loops, drawn in ticks: no time is known\n");
    EXPECT_NE(readFile(box.file("forever.svg")).find("data-passes=\"forever\""), std::string::npos);
    const std::string untimed = readFile(box.file("untimed.svg"));
    EXPECT_NE(untimed.find("data-unit=\"ticks\""), std::string::npos);
    EXPECT_NE(untimed.find("data-key=\"50\" data-start=\"4\" data-end=\"10\""), std::string::npos)
        << untimed;
}

TEST(CliPicture, AStructureErrorIsDrawnAsFarAsItWasReadAndFails)
{
    CliSandbox box;
    // A note, then an event cut short by the end of the file.
    writeFile(box.file("cut.mld"),
        MldBuilder()
            .track(concat({ centiseconds, Bytes { 10, 0x05, 5 }, Bytes { 0, 0xFF } }))
            .build());
    writeFile(box.file("good.mld"), loopedMelody());

    const CliResult result = box.run({ "--picture", "cut.mld", "good.mld" });

    // The run fails although both pictures are written: the status tells of the error, not of a
    // lack of output.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cut.mld: structure error in track 1"), std::string::npos)
        << result.err;
    EXPECT_NE(
        result.err.find(": the picture shows the melody as far as it was read"), std::string::npos);
    const std::string cut = readFile(box.file("cut.svg"));
    // The note before the cut survives; the event after it, a lone FF, adds nothing.
    EXPECT_EQ(count(cut, "<rect class=\"n\""), 1u);
    EXPECT_NE(cut.find("<g class=\"stopped\">"), std::string::npos);
    EXPECT_TRUE(box.exists("good.svg"));
}

TEST(CliPicture, OutputFolderTakesThePictures)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopedMelody());
    // Made before the run, since --output does not create its folder.
    std::filesystem::create_directory(pathOf(box.file("pictures")));

    const CliResult result = box.run({ "--picture", "--output", "pictures", "song.mld" });

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(box.exists("pictures/song.svg"));
    EXPECT_FALSE(box.exists("song.svg"));
}

TEST(CliPicture, AnOutputFolderThatIsNotThereIsSaidOnceAndNothingIsWritten)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopedMelody());
    writeFile(box.file("other.mld"), loopedMelody());

    const CliResult result = box.run({ "--picture", "--output", "gone", "song.mld", "other.mld" });

    EXPECT_EQ(result.status, 1);
    // Compared whole, so a second message for other.mld would fail the test.
    EXPECT_EQ(result.err,
        "tolvane-cli: the folder gone, given with --output, does not exist: no picture written\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(box.exists("gone"));
}

struct UsageCase {
    std::string label;
    std::vector<std::string> arguments;
    // Looked for anywhere in the error output, so text round it does not matter.
    const char *message;
};

class CliPictureUsage : public testing::TestWithParam<UsageCase> { };

TEST_P(CliPictureUsage, IsAUsageErrorThatWritesNothing)
{
    CliSandbox box;
    // The melody is there and sound, so only the arguments can make the run fail.
    writeFile(box.file("song.mld"), loopedMelody());

    const CliResult result = box.run(GetParam().arguments);

    // 2 marks a usage error, apart from the 1 of a FILE or folder that fails.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_FALSE(box.exists("song.svg"));
    // For the row that asks for --midi too: neither of the two outputs may be written.
    EXPECT_FALSE(box.exists("song.mid"));
}

// In with_midi the message names --picture first though --midi is given first.
INSTANTIATE_TEST_SUITE_P(Arguments, CliPictureUsage,
    testing::Values(UsageCase { "with_list", { "--picture", "--list", "song.mld" },
                        "--picture cannot be used with --list" },
        UsageCase { "with_midi", { "--midi", "--picture", "song.mld" },
            "--picture cannot be used with --midi" },
        UsageCase { "with_passes", { "--picture", "--passes", "2", "song.mld" },
            "--passes can only be used with --midi, --render or --play" }),
    ByLabel());

} // namespace
