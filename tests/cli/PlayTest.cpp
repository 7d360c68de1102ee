// tolvane-cli --play as a user runs it: its usage errors on every system, and on Windows, under
// Wine, which has no MIDI device, the system's reason for no sound and the exit status 1, with
// nothing written.

#include "CliCases.h"
#include "CliRunner.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct PlayUsageRow {
    const char *label;
    std::vector<std::string> arguments;
    std::string err; // the first line of stderr
};

class CliPlayUsage : public ::testing::TestWithParam<PlayUsageRow> { };

TEST_P(CliPlayUsage, IsAUsageErrorThatPlaysAndWritesNothing)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());

    const CliResult result = box.run(GetParam().arguments);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tolvane-cli: " + GetParam().err);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(box.exists("song_lp.mld"));
    EXPECT_FALSE(box.exists("tolvane.log"));
}

std::vector<PlayUsageRow> playUsageRows()
{
    std::vector<PlayUsageRow> rows {
        { "PlayWithMidi", { "--play", "--midi", "song.mld" }, "--play cannot be used with --midi" },
        { "PlayWithList", { "--list", "--play", "song.mld" }, "--play cannot be used with --list" },
        { "FromWithoutPlay", { "--from", "2", "song.mld" }, "--from can only be used with --play" },
        { "SeamWithoutPlay", { "--seam=1", "song.mld" }, "--seam can only be used with --play" },
        { "BeforeWithoutSeam", { "--play", "--before", "1", "song.mld" },
            "--before can only be used with --seam" },
        { "AfterWithoutSeam", { "--play", "--after=1", "song.mld" },
            "--after can only be used with --seam" },
        { "FromWithSeam", { "--play", "--seam", "1", "--from", "3", "song.mld" },
            "--from cannot be used with --seam" },
        { "SeamNotANumber", { "--play", "--seam", "first", "song.mld" },
            "--seam takes the number of a jump back from 1 up, or all, not 'first'" },
        { "NoSeam", { "--play", "--seam", "0", "song.mld" },
            "--seam takes the number of a jump back from 1 up, or all, not '0'" },
        { "FromNotSeconds", { "--play", "--from", "-1", "song.mld" },
            "--from takes seconds, a number from 0 to 86400, not '-1'" },
        { "BeforeNotSeconds", { "--play", "--seam", "all", "--before", "soon", "song.mld" },
            "--before takes seconds, a number from 0 to 86400, not 'soon'" },
        { "OutputWithPlay", { "--play", "--output", "out", "song.mld" },
            "--output can only be used with --midi, --render or --picture" },
        { "LoopedWithPlay", { "--play", "--looped", "song.mld" },
            "--looped can only be used with --render" },
        { "FromWithoutAValue", { "song.mld", "--play", "--from" },
            "option '--from' needs a value" },
    };
#ifdef _WIN32
    // The synthesizer and the audio driver are Linux's: Windows plays through its own MIDI
    // output.
    const std::pair<const char *, const char *> linuxOptions[]
        = { { "SoundfontWithPlay", "--soundfont" }, { "RateWithPlay", "--rate" },
              { "AudioDriverWithPlay", "--audio-driver" } };
    for (const auto &[label, option] : linuxOptions) {
        rows.push_back({ label, { "--play", option, "44100", "song.mld" },
            std::string(option)
                + " is a Linux option: tolvane-cli.exe plays through the system's MIDI output" });
    }
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliPlayUsage, ::testing::ValuesIn(playUsageRows()), ByLabel());

#ifdef _WIN32
// Wine's MIDI mapper finds no device: each FILE says so with the system's words and error
// code, nothing is written, and the status is 1.
TEST(CliPlay, WithoutAMidiDeviceSaysWhyAndIsStatus1)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());
    writeFile(box.file("other.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--play", "song.mld", "other.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Each FILE says so, on a line of its own; a file, no console: no status line.
    for (const std::string file : { "song.mld", "other.mld" }) {
        const std::string said
            = "tolvane-cli: " + file + ": cannot open the MIDI output (the MIDI mapper): ";
        const std::size_t at = result.err.find(said);
        ASSERT_NE(at, std::string::npos) << result.err;
        EXPECT_TRUE(at == 0 || result.err[at - 1] == '\n') << result.err;
        const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
        EXPECT_NE(line.find(" (error "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 16), ": nothing played") << line;
    }
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    EXPECT_FALSE(box.exists("song_lp.mld"));
    EXPECT_FALSE(box.exists("tolvane.log"));
}

struct UnplayableRow {
    const char *label;
    std::vector<std::string> arguments;
    std::string errPart;
};

class CliPlayUnplayable : public ::testing::TestWithParam<UnplayableRow> { };

// A FILE that cannot be played says why before any output is opened, and the next FILE plays.
TEST_P(CliPlayUnplayable, SaysWhyAndTheStatusIs1)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());
    writeFile(box.file("untimed.mld"), loopMelody());

    const CliResult result = box.run(GetParam().arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().errPart), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Files, CliPlayUnplayable,
    ::testing::Values(
        UnplayableRow { "NoTempo", { "--play", "untimed.mld" },
            "tolvane-cli: untimed.mld: no tempo event before tick 48: nothing played" },
        UnplayableRow { "Gone", { "--play", "gone.mld", "song.mld" },
            "tolvane-cli: gone.mld: Cannot open file" },
        UnplayableRow {
            "NoSuchSeam", { "--play", "--seam", "9", "song.mld" }, ": nothing played" }),
    ByLabel());
#endif

} // namespace
