// tolvane-cli --midi and --render with --jobs: several FILEs at once give what one FILE after
// another gives, the same files and the same lines in FILE order, whatever FILE finishes first;
// an interrupt while several jobs save leaves no fresh file of any; and --jobs is a usage error
// where it means nothing.

#include "CliCases.h"
#include "CliRunner.h"
#include "ParamName.h"
#include "RenderCases.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

namespace {

using namespace tolvane::test;
namespace fs = std::filesystem;

// The files of a sandbox's folder and below, by name, with their bytes; the program, its render
// module and run log left out.
std::map<std::string, Bytes> filesIn(const CliSandbox &box)
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(box.path())) {
        const std::string name = entry.path().lexically_relative(box.path()).generic_string();
        if (!entry.is_regular_file() || name.rfind("bin/", 0) == 0 || name.rfind("lib/", 0) == 0
            || name.rfind("tolvane", 0) == 0)
            continue;
        files[name] = readBytes(entry.path().string());
    }
    return files;
}

// `text` with the sandbox's folder, which a message may name, written "BOX".
std::string withoutFolder(std::string text, const CliSandbox &box)
{
    const std::string folder = box.path().string();
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "BOX");
    return text;
}

struct ModeRow {
    const char *label;
    friend void PrintTo(const ModeRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> options; // --midi, or --render and its SoundFont
    Bytes slowMelody; // takes the longest of the FILEs: the later ones end before it
};

class CliJobs : public testing::TestWithParam<ModeRow> {
protected:
    // A sandbox of the kind the mode needs, holding a mix of FILEs: good melodies, one that is
    // no melody, one that is not there, a folder, two whose outputs clash in --output's folder,
    // and one given twice.
    static std::unique_ptr<CliSandbox> mixedBox()
    {
#if TOLVANE_HAS_RENDER
        std::unique_ptr<CliSandbox> box = GetParam().options.front() == "--render"
            ? std::make_unique<RenderSandbox>()
            : std::make_unique<CliSandbox>();
#else
        auto box = std::make_unique<CliSandbox>();
#endif
        for (const char *folder : { "a", "b", "out", "folder.mld" })
            fs::create_directory(box->path() / folder);
        writeFile(box->file("slow.mld"), GetParam().slowMelody);
        writeFile(box->file("a/song.mld"), timedLoopMelody());
        writeFile(box->file("b/song.mld"), loopMelody());
        writeFile(box->file("bad.mld"), badTagMelody());
        writeFile(box->file("short.mld"), timedLoopMelody());
        return box;
    }

    static CliResult runMixed(const CliSandbox &box, const std::string &jobs)
    {
        std::vector<std::string> arguments = GetParam().options;
        for (const char *argument : { "--output", "out", "--jobs" })
            arguments.push_back(argument);
        arguments.push_back(jobs);
        for (const char *file : { "slow.mld", "a/song.mld", "bad.mld", "missing.mld", "b/song.mld",
                 "folder.mld", "short.mld", "short.mld" })
            arguments.push_back(file);
        return box.run(arguments);
    }
};

TEST_P(CliJobs, FourAtATimeGiveTheFilesAndLinesOfOneAtATime)
{
    const std::unique_ptr<CliSandbox> one = mixedBox();
    const std::unique_ptr<CliSandbox> four = mixedBox();

    const CliResult inTurn = runMixed(*one, "1");
    const CliResult atOnce = runMixed(*four, "4");

    EXPECT_EQ(inTurn.status, 1);
    EXPECT_EQ(atOnce.status, inTurn.status);
    EXPECT_EQ(atOnce.out, inTurn.out);
    EXPECT_EQ(withoutFolder(atOnce.err, *four), withoutFolder(inTurn.err, *one));
    EXPECT_EQ(filesIn(*four), filesIn(*one));
    // Each FILE's lines where its turn comes: the slow first FILE's before the rest.
    EXPECT_EQ(inTurn.out.rfind("out", 0), 0u) << inTurn.out;
    EXPECT_LT(inTurn.out.find("slow."), inTurn.out.find("song.")) << inTurn.out;
    EXPECT_LT(inTurn.err.find("bad.mld"), inTurn.err.find("missing.mld")) << inTurn.err;
    EXPECT_LT(inTurn.err.find("missing.mld"), inTurn.err.find("b/song.mld")) << inTurn.err;
    EXPECT_LT(inTurn.err.find("b/song.mld"), inTurn.err.find("folder.mld")) << inTurn.err;
    EXPECT_NE(inTurn.err.find("short.mld: its "), std::string::npos) << inTurn.err;
}

struct StatusRow {
    const char *label;
    friend void PrintTo(const StatusRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> files;
    int status;
};

class CliJobsStatus : public testing::TestWithParam<std::tuple<ModeRow, StatusRow>> { };

// The exit status is the call's, whatever the number of jobs.
TEST_P(CliJobsStatus, IsThatOfOneAtATime)
{
    const auto &[mode, row] = GetParam();
    for (const char *jobs : { "1", "3" }) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
#if TOLVANE_HAS_RENDER
        std::unique_ptr<CliSandbox> box = mode.options.front() == "--render"
            ? std::make_unique<RenderSandbox>()
            : std::make_unique<CliSandbox>();
#else
        auto box = std::make_unique<CliSandbox>();
#endif
        for (const char *name : { "one.mld", "two.mld", "three.mld" })
            writeFile(box->file(name), timedLoopMelody());
        writeFile(box->file("bad.mld"), badTagMelody());
        std::vector<std::string> arguments = mode.options;
        arguments.push_back("--jobs");
        arguments.push_back(jobs);
        arguments.insert(arguments.end(), row.files.begin(), row.files.end());

        EXPECT_EQ(box->run(arguments).status, row.status);
    }
}

const ModeRow midiMode { "Midi", { "--midi" }, minutesOfNotes(20) };
#if TOLVANE_HAS_RENDER
const ModeRow renderMode { "Render", { "--render", "--rate", "8000", "--soundfont", testSoundFont },
    minutesOfNotes(1) };
#define TOLVANE_MODES testing::Values(midiMode, renderMode)
#else
#define TOLVANE_MODES testing::Values(midiMode)
#endif

INSTANTIATE_TEST_SUITE_P(Modes, CliJobs, TOLVANE_MODES, ByLabel());

INSTANTIATE_TEST_SUITE_P(Rows, CliJobsStatus,
    testing::Combine(TOLVANE_MODES,
        testing::Values(StatusRow { "AllWrittenIs0", { "one.mld", "two.mld", "three.mld" }, 0 },
            StatusRow { "OneMalformedIs1", { "one.mld", "bad.mld", "three.mld" }, 1 },
            StatusRow { "OneMissingIs1", { "one.mld", "two.mld", "missing.mld" }, 1 },
            StatusRow { "NoFileIs2", {}, 2 })),
    [](const testing::TestParamInfo<std::tuple<ModeRow, StatusRow>> &row) {
        return std::string(std::get<0>(row.param).label) + "_" + std::get<1>(row.param).label;
    });

struct UsageRow {
    const char *label;
    friend void PrintTo(const UsageRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> arguments;
    std::string problem;
};

class CliJobsUsage : public testing::TestWithParam<UsageRow> { };

TEST_P(CliJobsUsage, IsStatus2AndWritesNothing)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.push_back("song.mld");

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
        "tolvane-cli: " + GetParam().problem
            + "\nTry 'tolvane-cli --help' for more information.\n");
    EXPECT_FALSE(box.exists("song.mid"));
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliJobsUsage,
    testing::Values(UsageRow { "Zero", { "--midi", "--jobs", "0" },
                        "--jobs takes a whole number from 1 to 256, not '0'" },
        UsageRow { "PastTheMost", { "--midi", "--jobs=257" },
            "--jobs takes a whole number from 1 to 256, not '257'" },
        UsageRow { "NotANumber", { "--jobs", "all", "--midi" },
            "--jobs takes a whole number from 1 to 256, not 'all'" },
        UsageRow {
            "WithARun", { "--jobs", "2" }, "--jobs can only be used with --render or --midi" },
        UsageRow { "WithList", { "--list", "--jobs", "2" },
            "--jobs can only be used with --render or --midi" },
        UsageRow { "WithPicture", { "--picture", "--jobs=2" },
            "--jobs can only be used with --render or --midi" }),
    ByLabel());

TEST(CliJobsUsage, NeedsAValue)
{
    CliSandbox box;
    const CliResult result = box.run({ "--midi", "song.mld", "--jobs" });
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
        "tolvane-cli: option '--jobs' needs a value\nTry 'tolvane-cli --help' for more "
        "information.\n");
}

#ifndef _WIN32
struct SignalRow {
    const char *label;
    friend void PrintTo(const SignalRow &row, std::ostream *os) { *os << row.label; }
    int signalNumber;
};

class CliJobsInterrupted : public testing::TestWithParam<std::tuple<ModeRow, SignalRow>> { };

// Four FILEs save at once, each into its fresh file, when the signal comes: none is left, every
// earlier file stays as it was, and the program ends by the signal.
TEST_P(CliJobsInterrupted, LeavesNoFreshFileOfAnyJob)
{
    const auto &[mode, row] = GetParam();
#if TOLVANE_HAS_RENDER
    std::unique_ptr<CliSandbox> box = mode.options.front() == "--render"
        ? std::make_unique<RenderSandbox>()
        : std::make_unique<CliSandbox>();
    const Bytes slow = mode.options.front() == "--render" ? minutesOfNotes(10) : Bytes();
#else
    auto box = std::make_unique<CliSandbox>();
    const Bytes slow;
#endif
    const std::string extension = mode.options.front() == "--render" ? ".wav" : ".mid";
    std::vector<std::string> arguments = mode.options;
    for (const char *argument : { "--max-minutes", "100000", "--jobs", "4" })
        arguments.push_back(argument);
    for (const std::string name : { "one", "two", "three", "four" }) {
        // --midi's slow melody: four loops of 16 passes round 512 notes, which play for days:
        // a MIDI file of hundreds of megabytes.
        if (slow.empty()) {
            Bytes events = shortEvent(0xC3, 125);
            for (std::uint8_t id = 0; id < 4; ++id)
                events = concat({ events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6)) });
            for (int note = 0; note < 512; ++note)
                events = concat({ events, Bytes { 1, static_cast<std::uint8_t>(note % 60), 1 } });
            for (int id = 3; id >= 0; --id)
                events = concat(
                    { events, shortEvent(0xDD, static_cast<std::uint8_t>(id << 6 | 15 << 2 | 1)) });
            writeFile(box->file(name + ".mld"), MldBuilder().track(events).build());
        } else {
            writeFile(box->file(name + ".mld"), slow);
        }
        writeFile(box->file(name + extension), std::string("old"));
        arguments.push_back(name + ".mld");
    }
    CliOptions options;
    options.unnamedFilesRefused = true;
    const CliSandbox::Started started = box->launch(arguments, options);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (saveLeftovers(box->path().u8string()).size() < 4
        && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t saving = saveLeftovers(box->path().u8string()).size();
    ::kill(started.pid, saving == 4 ? row.signalNumber : SIGKILL);
    const CliResult result = box->wait(started);

    ASSERT_EQ(saving, 4u) << "the four saves were not under way at once";
    EXPECT_EQ(result.signal, row.signalNumber) << "status " << result.status << result.err;
    EXPECT_EQ(saveLeftovers(box->path().u8string()), std::vector<std::string> {});
    for (const std::string name : { "one", "two", "three", "four" })
        EXPECT_EQ(readFile(box->file(name + extension)), "old") << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliJobsInterrupted,
    testing::Combine(TOLVANE_MODES,
        testing::Values(SignalRow { "SigTerm", SIGTERM }, SignalRow { "SigInt", SIGINT })),
    [](const testing::TestParamInfo<std::tuple<ModeRow, SignalRow>> &row) {
        return std::string(std::get<0>(row.param).label) + "_" + std::get<1>(row.param).label;
    });
#endif

} // namespace
