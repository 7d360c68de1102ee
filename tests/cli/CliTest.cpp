#include "CliCases.h"
#include "CliRunner.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "ScriptNames.h"
#include "TestFiles.h"

#include "ParamName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "OtherHandle.h"

#include <memory>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using namespace tolvane;
using namespace tolvane::test;

#ifdef _WIN32
// Another program writing the file: it cannot be opened for reading while this is held.
std::unique_ptr<OtherHandle> heldForWriting;

void holdForWriting(const std::string &fileName)
{
    heldForWriting = std::make_unique<OtherHandle>(fileName, GENERIC_WRITE);
}
#else
// A Unix socket under `fileName`: it exists as a file, but opening it fails.
void makeSocket(const std::string &fileName)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(fileName.size(), sizeof address.sun_path);
    fileName.copy(address.sun_path, fileName.size());
    int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0);
}
#endif

TEST(CliRun, OneMelodyLeavesExactlyItsRunInTheLogAndShowsIt)
{
    CliSandbox box;
    writeFile(box.file("tolvane.log"), "an earlier run\r\n");
    writeFile(box.file("song.mld"), loopMelody());

    CliResult result = box.run({ "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.log(), text(plus(loopSteps, messages::normalEnd), "\r\n"));
    EXPECT_EQ(readBytes(box.file("song_lp.mld")), patchedLoopMelody());
    EXPECT_EQ(readBytes(box.file("song.mld")), loopMelody());
}

// What a single run's log says decides the exit status; the log is shown in every case.
struct OutcomeRow {
    const char *label;
    friend void PrintTo(const OutcomeRow &row, std::ostream *os) { *os << row.label; }
    std::function<void(const CliSandbox &)> prepare; // besides song.mld from loopMelody()
    Bytes melody;
    int status;
    std::string out;
    bool saved; // song_lp.mld written
    // How the one line on stderr begins (the failure's message, then the system's reason),
    // or nothing for an empty stderr.
    std::function<std::string(const CliSandbox &)> failure = [](const CliSandbox &) { return ""; };
};

class CliOutcome : public ::testing::TestWithParam<OutcomeRow> { };

TEST_P(CliOutcome, StatusFollowsTheLogsLastLine)
{
    const OutcomeRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("song.mld"), row.melody);
    row.prepare(box);

    CliResult result = box.run({ "song.mld" });

    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    const std::string failure = row.failure(box);
    if (failure.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.err.substr(0, failure.size()), failure) << result.err;
        EXPECT_GT(result.err.size(), failure.size() + 1) << "the system's reason";
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(std::filesystem::is_regular_file(box.file("song_lp.mld")), row.saved);
}

INSTANTIATE_TEST_SUITE_P(Runs, CliOutcome,
    ::testing::Values(OutcomeRow { "NormalEndIsStatus0", [](const CliSandbox &) {}, loopMelody(), 0,
                          loopOutput, true },
        OutcomeRow { "StructureErrorIsStatus1AndSavesNothing", [](const CliSandbox &) {},
            badTagMelody(), 1, badTagOutput, false },
        // A folder where the copy should go: saving fails, the run stops without its end line,
        // and stderr says why, naming the copy.
        OutcomeRow { "FailedSaveIsStatus1AndSaysWhy",
            [](const CliSandbox &box) {
                std::filesystem::create_directory(box.file("song_lp.mld"));
            },
            loopMelody(), 1, text(loopSteps, "\n"), false,
            [](const CliSandbox &box) {
                return "tolvane-cli: Cannot save \"" + box.file("song_lp.mld") + "\": ";
            } },
        // A folder where the log should go: no line can be written, so there is no log file.
        OutcomeRow { "NoLogIsStatus1AndSaysWhy",
            [](const CliSandbox &box) {
                std::filesystem::create_directory(box.file("tolvane.log"));
            },
            loopMelody(), 1, logNotFoundShown + "\n", false,
            [](const CliSandbox &box) {
                return "tolvane-cli: Cannot write the run log \"" + box.file("tolvane.log")
                    + "\": ";
            } }),
    ByLabel());

#ifndef _WIN32
// The log's Shift-JIS is shown in the locale's character set; what the locale cannot show
// becomes "?", one for each character, and the exit status does not depend on it.
struct LocaleRow {
    const char *label;
    friend void PrintTo(const LocaleRow &row, std::ostream *os) { *os << row.label; }
    std::string locale;
    std::string normalEnd;
    std::string structureError;
};

class CliLocale : public ::testing::TestWithParam<LocaleRow> { };

TEST_P(CliLocale, JapaneseLinesFollowTheLocale)
{
    const LocaleRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("good.mld"), MldBuilder().build());
    writeFile(box.file("bad.mld"), badTagMelody());

    CliResult good = box.run({ "good.mld" }, { row.locale, "", "" });
    CliResult bad = box.run({ "bad.mld" }, { row.locale, "", "" });

    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out,
        "--- HeaderChunk ---\nTracks = 0\n--- HeaderChunk(Sub) ---\n" + row.normalEnd + "\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "--- HeaderChunk ---\n" + row.structureError + "\n");
}

INSTANTIATE_TEST_SUITE_P(Locales, CliLocale,
    ::testing::Values(
        LocaleRow { "Utf8ShowsTheJapanese", "C.UTF-8", normalEndUtf8, structureErrorUtf8 },
        LocaleRow {
            "AsciiShowsAQuestionMarkPerCharacter", "C", "==\?\?\?\?==", "MLD?????????????" },
        LocaleRow {
            "UnknownLocaleFallsBackToAscii", "xx_XX.UTF-8", "==\?\?\?\?==", "MLD?????????????" }),
    ByLabel());
#endif

// The README's example: a line's value is stored minus 1, and the count field keeps its low
// four bits. Lines 1, 3, 0 and 17 show as 0, 2, 255 and 16, with count fields 0, 2, 15 and 0.
TEST(CliRun, LoopCountLinesAreStoredMinusOne)
{
    CliSandbox box;
    Bytes loops;
    for (int loop = 0; loop < 4; ++loop)
        loops = concat({ loops, loopStart(), loopEnd() });
    writeFile(box.file("song.mld"), MldBuilder().track(loops).build());
    writeFile(box.file("song.lpd"), std::string("1\r\n3\r\n0\r\n17\r\n"));

    CliResult result = box.run({ "song.mld" });

    EXPECT_EQ(result.status, 0);
    for (const char *line : { "LOOP-CNT:0\n", "LOOP-CNT:2\n", "LOOP-CNT:255\n", "LOOP-CNT:16\n" })
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    Bytes patched;
    // Loop bytes: identifier in bits 7-6, count field in bits 5-2, 1 for an end.
    for (int end : { 0x01, 0x49, 0xBD, 0xC1 })
        patched = concat({ patched, shortEvent(0xDD, static_cast<std::uint8_t>(end & 0xC0)),
            shortEvent(0xDD, static_cast<std::uint8_t>(end)) });
    EXPECT_EQ(readBytes(box.file("song_lp.mld")), MldBuilder().track(patched).build());
}

TEST(CliRun, SeveralFilesEachFollowAHeaderAndTheLogKeepsTheLast)
{
    CliSandbox box;
    writeFile(box.file("a.mld"), loopMelody());
    writeFile(box.file("b.mld"), badTagMelody());

    CliResult result = box.run({ "a.mld", "b.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "==> a.mld <==\n" + loopOutput + "\n==> b.mld <==\n" + badTagOutput);
    EXPECT_EQ(box.log(), text({ "--- HeaderChunk ---", messages::structureError }, "\r\n"));
    EXPECT_TRUE(box.exists("a_lp.mld"));
}

// A file that cannot be read, between two good ones: its error goes to stderr naming it, and
// the files after it are still patched.
struct FailingFileRow {
    const char *label;
    friend void PrintTo(const FailingFileRow &row, std::ostream *os) { *os << row.label; }
    std::string fileName;
    std::function<void(const CliSandbox &)> prepare;
    std::string named; // what the error message must name
};

class CliFailingFile : public ::testing::TestWithParam<FailingFileRow> {
protected:
#ifdef _WIN32
    void TearDown() override { heldForWriting.reset(); } // before the folder goes
#endif
    CliSandbox box;
};

TEST_P(CliFailingFile, IsReportedAndTheOthersRun)
{
    const FailingFileRow &row = GetParam();
    writeFile(box.file("a.mld"), loopMelody());
    writeFile(box.file("c.mld"), loopMelody());
    row.prepare(box);

    CliResult result = box.run({ "a.mld", row.fileName, "c.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("tolvane-cli: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(row.named), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_EQ(result.out,
        "==> a.mld <==\n" + loopOutput + "\n==> " + row.fileName + " <==\n\n==> c.mld <==\n"
            + loopOutput);
    EXPECT_EQ(readBytes(box.file("a_lp.mld")), patchedLoopMelody());
    EXPECT_EQ(readBytes(box.file("c_lp.mld")), patchedLoopMelody());
}

INSTANTIATE_TEST_SUITE_P(Files, CliFailingFile,
    ::testing::Values(
        FailingFileRow { "MissingMelody", "missing.mld", [](const CliSandbox &) {}, "missing.mld" },
        // Names reach stderr as typed, in UTF-8 (the locale's; on Windows always), not taken
        // for Shift-JIS.
        FailingFileRow {
            "MissingMelodyWithAJapaneseName", "曲.mld", [](const CliSandbox &) {}, "曲.mld" },
        // No code page holds this name: on Windows it reaches stderr whole all the same.
        FailingFileRow { "MissingMelodyNamedInEveryScript", everyScript + ".mld",
            [](const CliSandbox &) {}, everyScript + ".mld\": " },
        // An empty name reads like any missing file, with its empty name.
        FailingFileRow { "EmptyNameIsAMissingFile", "", [](const CliSandbox &) {},
#ifdef _WIN32
            "Cannot open file \"\": " },
#else
            "tolvane-cli: Cannot open file \"\": No such file or directory\n" },
#endif
        FailingFileRow { "MelodyIsAFolder", "folder.mld",
            [](const CliSandbox &box) {
                std::filesystem::create_directory(box.file("folder.mld"));
            },
            "folder.mld" },
        FailingFileRow { "LoopCountFileCannotBeOpened", "counted.mld",
            [](const CliSandbox &box) {
                writeFile(box.file("counted.mld"), loopMelody());
#ifdef _WIN32
                writeFile(box.file("counted.lpd"), "3\r\n");
                holdForWriting(box.file("counted.lpd"));
#else
                makeSocket(box.file("counted.lpd"));
#endif
            },
            "counted.lpd" }),
    ByLabel());

TEST(CliRun, RelativeNamesAreTakenFromTheWorkingFolderAndTheLogStaysBesideTheProgram)
{
    CliSandbox box;
    std::filesystem::create_directory(box.file("work"));
    writeFile(box.file("work/song.mld"), loopMelody());

    CliResult result = box.run({ "gone.mld", "song.mld" }, { "C.UTF-8", box.file("work"), "" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readBytes(box.file("work/song_lp.mld")), patchedLoopMelody());
    // The melody is handed over under its full name, as the window does.
    EXPECT_NE(result.err.find(box.file("work/gone.mld")), std::string::npos) << result.err;
    EXPECT_FALSE(box.exists("work/tolvane.log"));
    EXPECT_TRUE(box.exists("tolvane.log"));
}

#ifndef _WIN32
TEST(CliRun, OutputThatCannotBeWrittenIsStatus1)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());

    CliOptions options;
    options.stdoutFile = "/dev/full";
    CliResult result = box.run({ "song.mld" }, options);

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write to standard output"), std::string::npos) << result.err;
}
#endif

// Options and usage errors. Every case has song.mld and -song.mld, both good melodies.
struct UsageRow {
    const char *label;
    friend void PrintTo(const UsageRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> arguments;
    int status;
    std::string outStart; // the start of stdout
    std::string errPart; // a part of stderr ("" when it must be empty)
    std::string saved; // the one copy written; "" for none
};

class CliUsage : public ::testing::TestWithParam<UsageRow> { };

TEST_P(CliUsage, ArgumentsAreReadAsDocumented)
{
    const UsageRow &row = GetParam();
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    writeFile(box.file("-song.mld"), loopMelody());

    CliResult result = box.run(row.arguments);

    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out.substr(0, row.outStart.size()), row.outStart);
    if (row.outStart.empty()) {
        EXPECT_EQ(result.out, "");
    }
    if (row.errPart.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(row.errPart), std::string::npos) << result.err;
    }
    for (const std::string &copy : { std::string("song_lp.mld"), std::string("-song_lp.mld") })
        EXPECT_EQ(box.exists(copy), copy == row.saved) << copy;
}

const std::string hint = "Try 'tolvane-cli --help' for more information.";

INSTANTIATE_TEST_SUITE_P(Arguments, CliUsage,
    ::testing::Values(UsageRow { "NoFileIsAUsageError", {}, 2, "", hint, "" },
        UsageRow { "DoubleDashAloneIsNoFile", { "--" }, 2, "", hint, "" },
        UsageRow { "UnknownLongOptionStopsBeforeAnyRun", { "song.mld", "--frobnicate" }, 2, "",
            "'--frobnicate'", "" },
        UsageRow { "UnknownShortOptionIsAUsageError", { "-x", "song.mld" }, 2, "", "'-x'", "" },
        UsageRow { "HelpGoesToStdout", { "--help" }, 0, "Usage: tolvane-cli [OPTION]... FILE...\n",
            "", "" },
        UsageRow { "HelpWinsOverFiles", { "song.mld", "--help" }, 0, "Usage: tolvane-cli", "", "" },
        UsageRow { "VersionIsTheProjects", { "--version" }, 0, "tolvane-cli " TOLVANE_VERSION "\n",
            "", "" },
        UsageRow {
            "DashNameIsAnOptionBeforeDoubleDash", { "-song.mld" }, 2, "", "'-song.mld'", "" },
        UsageRow { "DoubleDashEndsOptions", { "--", "-song.mld" }, 0, "--- HeaderChunk ---\n", "",
            "-song_lp.mld" },
        UsageRow { "OptionsAfterDoubleDashAreFiles", { "--", "--help" }, 1, "", "--help", "" }),
    ByLabel());

#if !TOLVANE_HAS_RENDER
// A build without the render (tolvane-cli.exe, or a Linux build without FluidSynth) says so
// plainly, writes nothing, and points to --midi.
TEST(CliRun, RenderWhereTheBuildHasNoneSaysSoAndIsStatus2)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), timedLoopMelody());

    const CliResult result = box.run({ "--render", "song.mld" });

    EXPECT_EQ(result.status, 2);
#ifdef _WIN32
    const std::string why = "--render is a Linux feature: this tolvane-cli.exe cannot render "
                            "audio; --midi writes the "
                            "melody as a MIDI file, which Windows plays";
#else
    const std::string why
        = "--render is not in this tolvane-cli: it was built without FluidSynth, libsndfile and "
          "libvorbis (scripts/deps.sh installs them); --midi writes the melody as a MIDI file";
#endif
    EXPECT_EQ(
        result.err, "tolvane-cli: " + why + "\nTry 'tolvane-cli --help' for more information.\n");
    EXPECT_FALSE(box.exists("song.wav"));
}
#endif

} // namespace
