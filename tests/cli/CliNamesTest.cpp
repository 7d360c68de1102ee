// Names and texts of any script: a melody, its .lpd file and the program's own folder named
// in several scripts at once, and a path longer than a plain Windows name. On Windows these
// run at more than one ANSI code page, and must give the same bytes at each: the printed log
// is UTF-8, read here from a pipe as a script reads it, and the run log stays Shift-JIS.

#include "CliCases.h"
#include "CliRunner.h"
#include "Messages.h"
#include "ParamName.h"
#include "ScriptNames.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace tolvane;
using namespace tolvane::test;

#ifdef _WIN32
const std::string delimiter = "\\";
#else
const std::string delimiter = "/";
#endif

// The log of loopMelody() with the loop-count line 3 from its .lpd file, as printed.
std::string countedLoopOutput()
{
    std::vector<std::string> lines = loopSteps;
    lines.back() = "LOOP-CNT:2"; // the line 3 stores 2
    return text(plus(lines, normalEndShown), "\n");
}

Bytes countedPatchedLoopMelody()
{
    Bytes bytes = patchedLoopMelody();
    bytes.back() = 0x09; // the end's count field 3
    return bytes;
}

struct PlaceRow {
    const char *label;
    friend void PrintTo(const PlaceRow &row, std::ostream *os) { *os << row.label; }
    std::string programFolder; // in the sandbox
    std::string songFolder; // in the sandbox, "/" between levels
    std::string song; // without extension
    bool longerThan260; // the melody's full name is longer than a plain Windows name
};

class CliNames : public testing::TestWithParam<PlaceRow> { };

// The row's melody in its folders, made in the sandbox: its name without extension.
std::string songOf(const CliSandbox &box, const PlaceRow &row)
{
    for (std::size_t end = 0; end < row.songFolder.size();) {
        end = std::min(row.songFolder.find('/', end + 1), row.songFolder.size());
        std::filesystem::create_directory(pathOf(box.file(row.songFolder.substr(0, end))));
    }
    return box.file(row.songFolder) + delimiter + row.song;
}

TEST_P(CliNames, PatchBesideTheMelodyLogBesideTheProgramAndPrintUtf8)
{
    const PlaceRow &row = GetParam();
    CliSandbox box(row.programFolder);
    const std::string song = songOf(box, row);
    if (row.longerThan260) {
        ASSERT_GT(utf16Length(song + ".mld"), 260u) << song;
    }
    writeFile(song + ".mld", loopMelody());
    writeFile(song + ".lpd", std::string("3\r\n"));

    CliOptions options;
    options.stdoutPipe = true;
    const CliResult result = box.run({ song + ".mld" }, options);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, countedLoopOutput());
    EXPECT_EQ(readBytes(song + "_lp.mld"), countedPatchedLoopMelody());
    EXPECT_EQ(readBytes(song + ".mld"), loopMelody());
    // The run log keeps the program's own bytes: Shift-JIS, CR LF.
    const std::string log = box.log();
    EXPECT_EQ(log.substr(log.size() - sizeof messages::normalEnd - 1),
        std::string(messages::normalEnd) + "\r\n");
}

TEST_P(CliNames, MidiFileBesideTheMelodyAndItsNamePrintedInUtf8)
{
    const PlaceRow &row = GetParam();
    CliSandbox box(row.programFolder);
    const std::string song = songOf(box, row);
    writeFile(song + ".mld", timedLoopMelody());

    CliOptions options;
    options.stdoutPipe = true;
    const CliResult result = box.run({ "--midi", song + ".mld" }, options);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, song + ".mid: plays 0:00.970; everything carried over\n");
    EXPECT_EQ(readFile(song + ".mid").substr(0, 4), "MThd");
    EXPECT_EQ(readBytes(song + ".mld"), timedLoopMelody());
    EXPECT_FALSE(std::filesystem::exists(pathOf(song + "_lp.mld")));
    EXPECT_FALSE(std::filesystem::exists(pathOf(box.besideProgram("tolvane.log"))));
}

INSTANTIATE_TEST_SUITE_P(Places, CliNames,
    testing::Values(PlaceRow { "EveryScriptInTheMelodyItsFolderAndTheProgramsFolder", everyScript,
                        everyScript, everyScript, false },
        PlaceRow { "PathLongerThan260Characters", "", nestedFolders(std::string(40, 'x'), 7, "/"),
            "song", true },
        PlaceRow { "LongPathInEveryScript", everyScript, nestedFolders(everyScript, 12, "/"),
            everyScript, true }),
    ByLabel());

} // namespace
