// tolvane-cli --render, run as a user runs it: an audio file beside each melody or in
// --output, one line per FILE, the same file before a run and after it, what makes a FILE fail
// (each says why and names the file, the next FILE still renders), the usage errors, a silent
// melody's warning, the seam file, and the progress bar on a terminal and none in a file.

#include "CliCases.h"
#include "CliRunner.h"
#include "ParamName.h"
#include "RenderCases.h"
#include "SaveWatch.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pty.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane::test;
namespace fs = std::filesystem;

std::vector<std::string> renderArguments(std::vector<std::string> more)
{
    std::vector<std::string> arguments { "--render", "--soundfont", testSoundFont };
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The intro 0.1 s (4410 frames), two passes of 0.2 s (8820 frames each), a fade of 1 s, at
// FluidSynth's own level.
const std::string foreverLine = "song.wav: plays 0:00.100 and 2 passes of its loop for ever, "
                                "0:00.200 each, then fades out over "
                                "0:01.000; 66150 frames at 44100 Hz; gain 0.0 dB\n";

TEST(CliRender, WritesTheAudioFileBesideTheMelodyAndNothingElse)
{
    RenderSandbox box;
    writeFile(box.besideProgram("tolvane.log"), "an earlier run\r\n");
    writeFile(box.file("song.mld"), foreverLoopMelody());

    const CliResult result = box.run(renderArguments({ "--gain", "0", "--fade", "1", "song.mld" }));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, foreverLine);
    EXPECT_EQ(readFile(box.file("song.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(readBytes(box.file("song.mld")), foreverLoopMelody());
    EXPECT_EQ(box.log(), "an earlier run\r\n");
    EXPECT_FALSE(box.exists("song_lp.mld"));
    EXPECT_FALSE(box.exists("song.seams.wav"));
}

TEST(CliRender, AMelodyBeforeARunAndItsCopyAfterItGiveTheSameFile)
{
    RenderSandbox box;
    writeFile(box.file("song.mld"), foreverLoopMelody(true));
    writeFile(box.file("song.lpd"), std::string("1\n")); // stores 0: the loop plays for ever
    ASSERT_EQ(box.run({ "song.mld" }).status, 0);
    fs::copy_file(pathOf(box.file("song.lpd")), pathOf(box.file("song_lp.lpd")));

    const CliResult result
        = box.run(renderArguments({ "--gain", "0", "--fade", "1", "song.mld", "song_lp.mld" }));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, foreverLine + "song_lp" + foreverLine.substr(4));
    EXPECT_EQ(readBytes(box.file("song.wav")), readBytes(box.file("song_lp.wav")));
}

TEST(CliRender, WritesIntoTheOutputFolderInTheFormatAskedForWithItsSeamFile)
{
    RenderSandbox box;
    fs::create_directory(pathOf(box.file("out")));
    writeFile(box.file("song.mld"), foreverLoopMelody());

    const CliResult result = box.run(renderArguments({ "--output", "out", "--format", "ogg",
        "--looped", "--seams", "0.05", "--gain", "0", "song.mld" }));

    EXPECT_EQ(result.status, 0) << result.err;
    // No pass of this loop is like the next within the eight the render tries (its notes ring
    // on for longer), so the file goes up to the eighth and loops over it: its seams are the
    // seven jumps into the next pass, then its wrap. Then the first seam's click score, whose
    // figures are the synthesizer's.
    const std::string lines = "out/song.ogg: plays 0:01.700, looping from frame 66150 (0:01.500) "
                              "for 8820 frames (0:00.200); 74970 frames at 44100 Hz; gain 0.0 dB\n"
                              "out/song.seams.wav: 8 seams, 0:00.050 either side\n"
                              "out/song.seams.wav: seam 1 at 0:00.300: click score ";
    EXPECT_EQ(result.out.substr(0, lines.size()), lines);
    EXPECT_NE(result.out.find(" dB 100 ms before it\n", lines.size()), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("repeated by the next within 8 passes"), std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(box.file("out/song.ogg")).substr(0, 4), "OggS");
    EXPECT_EQ(readFile(box.file("out/song.seams.wav")).substr(0, 4), "RIFF");
    EXPECT_FALSE(box.exists("song.ogg"));

    const CliResult flac = box.run(renderArguments({ "--output=out", "--format=flac", "--tail=0",
        "--passes=1", "--fade=0", "--gain=-3.5", "song.mld" }));
    EXPECT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(flac.out,
        "out/song.flac: plays 0:00.100 and 1 pass of its loop for ever, 0:00.200 each; 13230 "
        "frames at 44100 Hz; gain -3.5 dB\n");
    EXPECT_EQ(readFile(box.file("out/song.flac")).substr(0, 4), "fLaC");
}

TEST(CliRender, AMelodyThatSoundsNothingRendersItsSilenceWithAWarning)
{
    RenderSandbox box;
    writeFile(box.file("quiet.mld"),
        MldBuilder().track(concat({ centisecondTempo(), shortEvent(0xDF, 0, 50) })).build());

    const CliResult result = box.run(renderArguments({ "--seams", "1", "quiet.mld" }));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
        "quiet.wav: plays 0:00.500, then a tail of 0:01.000; 66150 frames at 44100 Hz; too quiet "
        "or "
        "too short to measure: gain 0.0 dB\n"
        "quiet.mld: the play never jumps back: no seam file\n");
    EXPECT_EQ(result.err,
        "tolvane-cli: quiet.mld: warning: the play sounds nothing at all: quiet.wav holds 0:01.500 "
        "of silence\n");
    EXPECT_TRUE(box.exists("quiet.wav"));
    EXPECT_FALSE(box.exists("quiet.seams.wav"));
}

// Each file's line ends with the loudness measured and the one gain given: the figures do not
// depend on the target, and the gain reaches the target or the true peak's ceiling of -1 dBTP,
// whichever comes first. A fixed gain measures nothing.
TEST(CliRender, SaysTheLoudnessMeasuredAndTheGainOfEachFile)
{
    RenderSandbox box;
    writeFile(box.file("song.mld"), foreverLoopMelody());
    const std::regex measured(
        "song\\.wav: plays .*; 66150 frames at 44100 Hz; (-[0-9]+\\.[0-9]) "
        "LUFS, true peak (-[0-9]+\\.[0-9]) dBTP: gain ([-+][0-9]+\\.[0-9]) dB\n");
    struct Figures {
        double loudness, truePeak, gain;
    };
    const auto figuresAt = [&](std::vector<std::string> target) {
        target.insert(target.end(), { "--fade", "1", "song.mld" });
        const CliResult result = box.run(renderArguments(target));
        EXPECT_EQ(result.status, 0) << result.err;
        std::smatch match;
        EXPECT_TRUE(std::regex_match(result.out, match, measured)) << result.out;
        return match.empty()
            ? Figures {}
            : Figures { std::stod(match[1]), std::stod(match[2]), std::stod(match[3]) };
    };

    const Figures byDefault = figuresAt({});
    const Figures quieter = figuresAt({ "--loudness", "-23" });

    EXPECT_EQ(quieter.loudness, byDefault.loudness);
    EXPECT_EQ(quieter.truePeak, byDefault.truePeak);
    for (const auto &[figures, target] : { std::pair { byDefault, -16.0 }, { quieter, -23.0 } })
        EXPECT_NEAR(
            figures.gain, std::min(target - figures.loudness, -1.0 - figures.truePeak), 0.15)
            << target;
    EXPECT_GT(byDefault.gain - quieter.gain, 1.0) << "the target makes no difference";
    const CliResult fixed = box.run(renderArguments({ "--gain", "6", "--fade", "1", "song.mld" }));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.out,
        "song.wav: plays 0:00.100 and 2 passes of its loop for ever, 0:00.200 each, then fades "
        "out over 0:01.000; 66150 frames at 44100 Hz; gain +6.0 dB\n");
}

// A note of 80 ticks of 0.01 s in a track of 30: the play lasts 0.3 s, its note sounds until
// 0.8 s, and the tail of 1 s comes after that: 1.8 s, 79380 frames.
TEST(CliRender, SaysWhereTheNotesSoundUntilAndTailsAfterThem)
{
    RenderSandbox box;
    writeFile(box.file("held.mld"),
        MldBuilder()
            .track(concat({ centisecondTempo(), Bytes { 0, 0x05, 80 }, shortEvent(0xDF, 0, 30) }))
            .build());

    const CliResult result = box.run(renderArguments({ "--gain", "0", "held.mld" }));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
        "held.wav: plays 0:00.300, its notes sounding until 0:00.800, then a tail of 0:01.000; "
        "79380 frames at 44100 Hz; gain 0.0 dB\n");
}

TEST(CliRender, AnAudioFileThatWouldBeTheMelodyIsNotWritten)
{
    RenderSandbox box;
    writeFile(box.file("tune.wav"), foreverLoopMelody());

    const CliResult result = box.run(renderArguments({ "tune.wav" }));

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
        "tolvane-cli: tune.wav: its audio file tune.wav would replace the melody itself: not "
        "written\n");
    EXPECT_EQ(readBytes(box.file("tune.wav")), foreverLoopMelody());
}

// A play of no length and no tail is a WAV of no frames; a FLAC stream cannot be empty, so it is
// refused rather than left as a file of no bytes that no player opens.
TEST(CliRender, APlayOfNoLengthIsAnEmptyWavAndNoFlac)
{
    RenderSandbox box;
    writeFile(box.file("empty.mld"),
        MldBuilder().track(concat({ centisecondTempo(), shortEvent(0xDF, 0) })).build());

    const CliResult wav = box.run(renderArguments({ "--tail", "0", "empty.mld" }));
    const CliResult flac
        = box.run(renderArguments({ "--tail", "0", "--format", "flac", "empty.mld" }));

    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(wav.out,
        "empty.wav: plays 0:00.000; 0 frames at 44100 Hz; too quiet or too short to measure: gain "
        "0.0 dB\n");
    EXPECT_TRUE(box.exists("empty.wav"));
    EXPECT_EQ(flac.status, 1);
    EXPECT_EQ(flac.err,
        "tolvane-cli: empty.mld: a FLAC file cannot hold a render of no length (--format wav can, "
        "or a --tail gives it one): no audio file written\n");
    EXPECT_FALSE(box.exists("empty.flac"));
    for (const fs::directory_entry &entry : fs::directory_iterator(box.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tolvane-", 0), 0u) << entry.path();
}

// A loop for ever after 10 s whose passes last 200,000 s each (FF C0 01: a tick is 10 s; FF DC
// 78 adds 19,968 ticks to the next delta).
Bytes passesOfDaysMelody()
{
    return MldBuilder()
        .track(concat({ shortEvent(0xC0, 1), melodyNote(0, 12, 1), shortEvent(0xDD, 0x00, 1),
            shortEvent(0xDC, 78), shortEvent(0xDD, 0x01, 32), shortEvent(0xDF, 0, 1) }))
        .build();
}

// Its passes' frames wrapped round 64 bits would be 27 hours, within --max-minutes 2000, and a
// WAV of 38 GB: they are more than 64 bits count, far past the limit (the fade's loop is not
// stepped through pass by pass, so the length is known from the first pass).
TEST(CliRender, PassesPastWhatSixtyFourBitsOfFramesCountAreTooLong)
{
    RenderSandbox box;
    writeFile(box.file("days.mld"), passesOfDaysMelody());

    const CliResult result = box.run(renderArguments(
        { "--passes", "960767921", "--rate", "96000", "--max-minutes", "2000", "days.mld" }));

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The longest count of frames, 2^64 - 1 at 96 kHz: the length said is at least that.
    EXPECT_EQ(result.err,
        "tolvane-cli: days.mld: the render would last 3202559735019:01.152, longer than "
        "--max-minutes 2000: no audio file written\n");
    EXPECT_FALSE(box.exists("days.wav"));
    for (const fs::directory_entry &entry : fs::directory_iterator(box.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tolvane-", 0), 0u) << entry.path();
}

struct BadRow {
    const char *label;
    Bytes melody;
    std::vector<std::string> options;
    std::string error; // after "tolvane-cli: bad.mld: ", the start of its line
    bool nextRenders = true; // good.mld, given after bad.mld
    std::string soundFont = {}; // bad.sf2's bytes, when not empty
};

class CliRenderBadInput : public testing::TestWithParam<BadRow> { };

TEST_P(CliRenderBadInput, SaysWhyNamesTheFileWritesNothingAndTheNextFileStillRuns)
{
    RenderSandbox box;
    writeFile(box.file("bad.mld"), GetParam().melody);
    writeFile(box.file("good.mld"), foreverLoopMelody());
    if (!GetParam().soundFont.empty())
        writeFile(box.file("bad.sf2"), GetParam().soundFont);
    std::vector<std::string> arguments = GetParam().options;
    // good.mld's render is short without a fade; a looped one has none.
    if (std::find(arguments.begin(), arguments.end(), "--looped") == arguments.end())
        arguments.insert(arguments.end(), { "--fade", "0" });
    arguments.insert(arguments.end(), { "bad.mld", "good.mld" });

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 1);
    const std::string expected = "tolvane-cli: bad.mld: " + GetParam().error;
    EXPECT_EQ(result.err.substr(0, expected.size()), expected);
    EXPECT_NE(result.err.find(": no audio file written\n"), std::string::npos) << result.err;
    EXPECT_FALSE(box.exists("bad.wav"));
    EXPECT_EQ(box.exists("good.wav"), GetParam().nextRenders) << result.err;
    for (const fs::directory_entry &entry : fs::directory_iterator(box.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tolvane-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Rows, CliRenderBadInput,
    testing::Values(BadRow { "StructureError", badTagMelody(), renderArguments({}),
                        "structure error in the header at offset 0x0: the file does not begin with "
                        "\"melo\": no audio file written" },
        BadRow { "MissingSoundFont", foreverLoopMelody(),
            { "--render", "--soundfont", "missing.sf2" },
            "the SoundFont \"missing.sf2\" cannot be read: No such file or directory: no audio "
            "file written\n",
            false },
        // FluidSynth's own reason, alone on the line: no GLib "** CRITICAL **" line of
        // libinstpatch's before it, nor its "Failed to load" after.
        BadRow { "CorruptSoundFont", foreverLoopMelody(), { "--render", "--soundfont", "bad.sf2" },
            "the SoundFont \"bad.sf2\" cannot be loaded: SoundFont file size mismatch: no audio "
            "file written\n",
            false,
            // A RIFF file of the SoundFont's form, cut short after its first chunk's header.
            std::string("RIFF\x00\x10\x00\x00sfbkLIST\x00\x01\x00\x00INFO", 24) },
        BadRow { "LoopedWithoutALoopForEver", timedLoopMelody(), renderArguments({ "--looped" }),
            "--looped needs a loop that plays for ever, and every loop of this melody ends: no "
            "audio file written" },
        BadRow { "LongerThanMaxMinutes", minutesOfNotes(2),
            renderArguments({ "--max-minutes", "1" }),
            "the render would last 2:01.200, longer than --max-minutes 1: no audio file written" }),
    ByLabel());

// Without --soundfont: Debian's FluidR3_GM, else Debian's link default-GM.sf2 to the General MIDI
// SoundFont installed, said once; with neither, how to install the default. The program runs in
// a mount namespace of its own with a tmpfs over the SoundFonts' folder holding the row's files,
// each a link to the test's SoundFont (needs root).
struct DefaultSoundFontRow {
    const char *label;
    friend void PrintTo(const DefaultSoundFontRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> installed; // in /usr/share/sounds/sf2
    int status;
    std::string err;
};

class CliRenderDefaultSoundFont : public testing::TestWithParam<DefaultSoundFontRow> { };

constexpr char soundFontFolder[] = "/usr/share/sounds/sf2";

TEST_P(CliRenderDefaultSoundFont, IsTheOneInstalledOrSaysHowToInstallIt)
{
    const std::string mountThere = std::string("unshare --mount -- mount -t tmpfs tolvane ")
        + soundFontFolder + " 2>/dev/null";
    if (std::system(mountThere.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here: the case needs root";
    RenderSandbox box;
    fs::copy_file(testSoundFont, pathOf(box.file("gm.sf2")));
    std::string script = "mount -t tmpfs tolvane " + std::string(soundFontFolder) + " || exit 125";
    for (const std::string &name : GetParam().installed)
        script += " && ln -s '" + box.file("gm.sf2") + "' " + soundFontFolder + "/" + name;
    script += " && exec \"$0\" \"$@\"";
    CliOptions options;
    options.runUnder = { "/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c", script };
    writeFile(box.file("a.mld"), foreverLoopMelody());
    writeFile(box.file("b.mld"), foreverLoopMelody());

    const CliResult result = box.run({ "--render", "--fade", "0", "a.mld", "b.mld" }, options);

    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(box.exists("a.wav"), GetParam().status == 0);
    EXPECT_EQ(box.exists("b.wav"), GetParam().status == 0);
}

const std::string noDefault = "the SoundFont \"/usr/share/sounds/sf2/FluidR3_GM.sf2\" cannot be "
                              "read: No such file or directory; install the default one with "
                              "'apt-get install fluid-soundfont-gm', or choose one with "
                              "--soundfont FILE: no audio file written\n";

INSTANTIATE_TEST_SUITE_P(Installs, CliRenderDefaultSoundFont,
    testing::Values(
        DefaultSoundFontRow { "TheDefault", { "FluidR3_GM.sf2", "default-GM.sf2" }, 0, "" },
        DefaultSoundFontRow { "OnlyDebiansLink", { "default-GM.sf2" }, 0,
            "tolvane-cli: the default SoundFont /usr/share/sounds/sf2/FluidR3_GM.sf2 is not "
            "installed: rendering with /usr/share/sounds/sf2/default-GM.sf2\n" },
        DefaultSoundFontRow { "Neither", {}, 1,
            "tolvane-cli: a.mld: " + noDefault + "tolvane-cli: b.mld: " + noDefault }),
    ByLabel());

// The render's module where the program looks for it is missing, is no library, or is another
// build's (an older install's, say): each FILE of --render fails naming the module and the
// loader's reason or how its build differs, the next FILE is still tried, and --midi, which
// needs no module, writes its file.
struct ModuleRow {
    const char *label;
    std::optional<std::string> module; // what the module's file holds; nothing: no file
    std::string reason; // the start of the loader's reason, after the module's name and ": "
    const char *copiedFrom = nullptr; // else the module is a copy of this file
};

class CliRenderWithoutItsModule : public testing::TestWithParam<ModuleRow> { };

TEST_P(CliRenderWithoutItsModule, FailsEachFileSayingWhyAndMidiStillRuns)
{
    CliSandbox box("bin"); // as installed, but without the module
    const std::string module = fs::path(box.besideProgram(TOLVANE_RENDER_MODULE_FOLDER))
                                   .append("tolvane-render.so")
                                   .lexically_normal()
                                   .string();
    ASSERT_EQ(module.rfind(box.path().string(), 0), 0u) << module << " is not in the sandbox";
    if (GetParam().module) {
        fs::create_directories(fs::path(module).parent_path());
        writeFile(module, *GetParam().module);
    }
    if (GetParam().copiedFrom) {
        fs::create_directories(fs::path(module).parent_path());
        fs::copy_file(GetParam().copiedFrom, module);
    }
    writeFile(box.file("a.mld"), foreverLoopMelody());
    writeFile(box.file("b.mld"), foreverLoopMelody());

    const CliResult render = box.run(renderArguments({ "--fade", "0", "a.mld", "b.mld" }));

    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.out, "");
    std::vector<std::string> lines;
    std::istringstream err(render.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << render.err;
    for (const char *name : { "a", "b" }) {
        const std::string line = lines[*name == 'a' ? 0 : 1];
        const std::string start = std::string("tolvane-cli: ") + name
            + ".mld: the render cannot be loaded: " + module + ": " + GetParam().reason;
        EXPECT_EQ(line.substr(0, start.size()), start) << line;
        const std::string end = ": no audio file written";
        EXPECT_TRUE(line.size() > end.size() && line.substr(line.size() - end.size()) == end)
            << line;
        EXPECT_FALSE(box.exists(std::string(name) + ".wav"));
    }

    const CliResult midi = box.run({ "--midi", "a.mld" });

    EXPECT_EQ(midi.status, 0) << midi.err;
    EXPECT_EQ(midi.err, "");
    EXPECT_EQ(readFile(box.file("a.mid")).substr(0, 4), "MThd");
}

INSTANTIATE_TEST_SUITE_P(Rows, CliRenderWithoutItsModule,
    testing::Values(ModuleRow { "Missing", std::nullopt,
                        "cannot open shared object file: No such file or directory" },
        ModuleRow { "NoLibrary",
            std::string("not a library, only some text that is long enough "
                        "to have an ELF header's size and more"),
            "invalid ELF header" },
        ModuleRow { "AnotherBuild", std::nullopt,
            "another build of the render (another build), not this tolvane-cli's (",
            TOLVANE_ANOTHER_BUILDS_MODULE },
        ModuleRow { "OfAnOlderProgram", std::nullopt,
            "a render of an older tolvane-cli (it says no build id): install tolvane-cli and its "
            "render together: no audio file written",
            TOLVANE_OLDER_MODULE }),
    ByLabel());

struct UsageRow {
    const char *label;
    std::vector<std::string> arguments;
    std::string error;
};

class CliRenderUsage : public testing::TestWithParam<UsageRow> { };

TEST_P(CliRenderUsage, IsStatus2AndWritesNothing)
{
    RenderSandbox box;
    writeFile(box.file("song.mld"), foreverLoopMelody());
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.push_back("song.mld");

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
        "tolvane-cli: " + GetParam().error + "\nTry 'tolvane-cli --help' for more information.\n");
    EXPECT_FALSE(box.exists("song.wav"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliRenderUsage,
    testing::Values(UsageRow { "UnknownFormat", { "--render", "--format", "mp3" },
                        "--format takes wav, flac or ogg, not 'mp3'" },
        UsageRow { "RateTooLow", { "--render", "--rate=7999" },
            "--rate takes a whole number of Hz from 8000 to 96000, not '7999'" },
        UsageRow { "TailWithAComma", { "--render", "--tail", "1,5" },
            "--tail takes seconds, a number from 0 to 3600, not '1,5'" },
        UsageRow { "FadeBelowZero", { "--render", "--fade=-1" },
            "--fade takes seconds, a number from 0 to 3600, not '-1'" },
        UsageRow { "SeamsOfNoLength", { "--render", "--seams", "0" },
            "--seams takes seconds, a number from above 0 to 3600, not '0'" },
        UsageRow {
            "LoopedWithoutRender", { "--looped" }, "--looped can only be used with --render" },
        // A looped file has one pass, and neither a fade nor a tail.
        UsageRow { "LoopedAndPasses", { "--render", "--looped", "--passes", "3" },
            "--looped cannot be used with --passes" },
        UsageRow { "LoopedAndFade", { "--render", "--fade=0", "--looped" },
            "--looped cannot be used with --fade" },
        UsageRow { "LoopedAndTail", { "--render", "--looped", "--tail", "2" },
            "--looped cannot be used with --tail" },
        // One gain for a file: measured for a loudness, or given; either way in range.
        UsageRow { "GainAndLoudness", { "--render", "--loudness", "-14", "--gain", "3" },
            "--gain cannot be used with --loudness" },
        UsageRow { "LoudnessAndGain", { "--render", "--gain=0", "--loudness=-20" },
            "--gain cannot be used with --loudness" },
        UsageRow { "LoudnessWithoutRender", { "--loudness", "-16" },
            "--loudness can only be used with --render" },
        UsageRow { "GainWithoutRender", { "--midi", "--gain", "0" },
            "--gain can only be used with --render" },
        UsageRow { "LoudnessAboveFullScale", { "--render", "--loudness", "1" },
            "--loudness takes LUFS, a number from -70 to 0, not '1'" },
        UsageRow { "LoudnessBelowTheGate", { "--render", "--loudness", "-70.5" },
            "--loudness takes LUFS, a number from -70 to 0, not '-70.5'" },
        UsageRow { "LoudnessWithAUnit", { "--render", "--loudness", "-16LUFS" },
            "--loudness takes LUFS, a number from -70 to 0, not '-16LUFS'" },
        UsageRow { "GainTooLarge", { "--render", "--gain", "+40.1" },
            "--gain takes decibels, a number from -40 to 40, not '+40.1'" },
        UsageRow { "GainOfTwoSigns", { "--render", "--gain=--3" },
            "--gain takes decibels, a number from -40 to 40, not '--3'" },
        UsageRow {
            "RenderAndMidi", { "--render", "--midi" }, "--render cannot be used with --midi" },
        UsageRow {
            "RenderAndList", { "--list", "--render" }, "--render cannot be used with --list" },
        // --play writes nothing: it goes with no command that writes, nor with --list.
        UsageRow { "PlayAndMidi", { "--play", "--midi" }, "--play cannot be used with --midi" },
        UsageRow {
            "PlayAndRender", { "--render", "--play" }, "--play cannot be used with --render" },
        UsageRow { "PlayAndList", { "--list", "--play" }, "--play cannot be used with --list" },
        UsageRow {
            "PlayAndPicture", { "--play", "--picture" }, "--play cannot be used with --picture" },
        UsageRow { "FromWithoutPlay", { "--render", "--from", "1" },
            "--from can only be used with --play" },
        UsageRow { "SeamWithoutPlay", { "--seam=1" }, "--seam can only be used with --play" },
        UsageRow { "AudioDriverWithoutPlay", { "--midi", "--audio-driver", "alsa" },
            "--audio-driver can only be used with --play" },
        UsageRow { "BeforeWithoutSeam", { "--play", "--before", "1" },
            "--before can only be used with --seam" },
        UsageRow { "AfterWithoutSeam", { "--play", "--from", "3", "--after=1" },
            "--after can only be used with --seam" },
        UsageRow { "FromAndSeam", { "--play", "--seam", "all", "--from", "3" },
            "--from cannot be used with --seam" },
        UsageRow { "SeamZero", { "--play", "--seam", "0" },
            "--seam takes the number of a jump back from 1 up, or all, not '0'" },
        UsageRow { "FromWithAComma", { "--play", "--from", "1,5" },
            "--from takes seconds, a number from 0 to 86400, not '1,5'" },
        UsageRow { "AudioDriverNamedNothing", { "--play", "--audio-driver=" },
            "--audio-driver takes the name of one of FluidSynth's audio drivers, not ''" },
        // What only a file has, a format, a loop tag, a seam file, a folder, goes with --render.
        UsageRow { "PlayAndFormat", { "--play", "--format", "flac" },
            "--format can only be used with --render" },
        UsageRow {
            "PlayAndLooped", { "--play", "--looped" }, "--looped can only be used with --render" },
        UsageRow { "PlayAndSeams", { "--play", "--seams", "1" },
            "--seams can only be used with --render" },
        UsageRow { "PlayAndOutput", { "--play", "--output", "." },
            "--output can only be used with --midi, --render or --picture" }),
    ByLabel());

// The render is held still for a moment once it has begun, so that it takes longer than a
// second however fast the machine: the bar's cue.
void holdStill(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ::kill(pid, SIGCONT);
}

struct TerminalRow {
    const char *label;
    unsigned short columns; // 0: the terminal does not say, and 80 are assumed
    std::string lineStart; // of the bar's line
    int files = 1; // rendered two at a time
};

class CliRenderProgressOnATerminal : public testing::TestWithParam<TerminalRow> { };

TEST_P(CliRenderProgressOnATerminal, ShowsAndIsWipedBeforeTheLine)
{
    RenderSandbox box;
    std::vector<std::string> arguments
        = renderArguments({ "--rate", "8000", "--gain", "0", "--jobs", "2" });
    std::string lines;
    for (int i = 1; i <= GetParam().files; ++i) {
        const std::string name = i == 1 ? "long" : "long" + std::to_string(i);
        writeFile(box.file(name + ".mld"), minutesOfNotes(4));
        arguments.push_back(name + ".mld");
        lines += name
            + ".wav: plays 4:00.200, then a tail of 0:01.000; 1929600 frames at 8000 Hz; gain 0.0 "
              "dB\n";
    }
    int terminal = -1;
    int terminalSide = -1;
    struct winsize size { };
    size.ws_row = 24;
    size.ws_col = GetParam().columns;
    ASSERT_EQ(::openpty(&terminal, &terminalSide, nullptr, nullptr, &size), 0);
    const SaveWatch watch(box.path().string());
    ASSERT_TRUE(watch.ready());

    arguments.insert(arguments.begin(), box.program());
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string locale = "LC_ALL=C.UTF-8";
    char *envp[] = { locale.data(), nullptr };
    const std::string outFile = box.file("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
    posix_spawn_file_actions_addchdir_np(&actions, box.path().c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminalSide);
    const bool began = watch.saveBegins();
    if (began)
        holdStill(pid);

    std::string shown;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(terminal, buffer, sizeof buffer)) > 0)
        shown.append(buffer, static_cast<std::size_t>(got));
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(began);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_EQ(shown.rfind(GetParam().lineStart, 0), 0u) << shown;
    EXPECT_NE(shown.find("%\r"), std::string::npos) << shown;
    // Never as wide as the terminal, or it would wrap, and \r redraw its last part only.
    const std::size_t columns = GetParam().columns == 0 ? 80 : GetParam().columns;
    for (std::size_t at = 0; at < shown.size();) {
        const std::size_t end = std::min(shown.find('\r', at + 1), shown.size());
        EXPECT_LT(end - at - 1, columns) << shown.substr(at, end - at);
        at = end;
    }
    // Wiped: the last thing on the line is blanks, and the cursor back at its start.
    EXPECT_EQ(shown.substr(shown.find_last_not_of(" \r") + 1).substr(0, 1), "\r");
    EXPECT_EQ(readFile(outFile), lines);
}

INSTANTIATE_TEST_SUITE_P(Terminals, CliRenderProgressOnATerminal,
    testing::Values(TerminalRow { "OfUnknownWidth", 0, "\rlong.wav [" },
        // Too narrow for the name and the whole bar: both give way.
        TerminalRow { "ThirtyColumnsWide", 30, "\r [" },
        // Several FILEs: the files done, and the share of them all.
        TerminalRow { "TwoFilesShowTheFilesDone", 0, "\r0/2 files [", 2 }),
    ByLabel());

TEST(CliRenderProgress, IsNeverShownInAFile)
{
    RenderSandbox box;
    writeFile(box.file("long.mld"), minutesOfNotes(4));
    const SaveWatch watch(box.path().string());
    ASSERT_TRUE(watch.ready());
    const CliSandbox::Started started
        = box.launch(renderArguments({ "--rate", "8000", "long.mld" }));
    const bool began = watch.saveBegins();
    if (began)
        holdStill(started.pid);
    const CliResult result = box.wait(started);

    ASSERT_TRUE(began);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
