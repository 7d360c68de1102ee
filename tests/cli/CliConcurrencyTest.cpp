// Many runs at once through one program folder, as a script with `xargs -P16` starts them:
// every run shares the one run log beside the program, so each must have it to itself from
// deleting it to reading it back, or it shows and judges other runs' lines.

#include "CliCases.h"
#include "CliRunner.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::test;

constexpr int melodyCount = 96;
constexpr int processesAtOnce = 16;

std::string melodyName(int i) { return "m" + std::to_string(i) + ".mld"; }

// Melody i: 1 to 4 tracks of one loop each, a loop-count file whose first line is i + 2, and
// every eighth one a track short, which ends it at a structure error. So every run's log is
// its own: a line of another run, or one missing, shows.
int tracksOf(int i) { return 1 + i % 4; }
bool brokenAt(int i) { return i % 8 == 7; }

Bytes melody(int i)
{
    MldBuilder builder;
    builder.noteExtension(1);
    for (int track = 0; track < tracksOf(i); ++track) {
        Bytes events = loopStart();
        for (int note = 0; note < i % 5; ++note)
            events = concat({ events, noteEvent(1) });
        builder.track(concat({ events, loopEnd(0x30) }));
    }
    if (brokenAt(i))
        builder.trackCount(static_cast<std::uint8_t>(tracksOf(i) + 1));
    return builder.build();
}

// The lines of melody i's run, ending in `normalEnd` or `structureError`.
std::vector<std::string> runLines(
    int i, const std::string &normalEnd, const std::string &structureError)
{
    const int tracks = tracksOf(i) + (brokenAt(i) ? 1 : 0);
    std::vector<std::string> lines = { "--- HeaderChunk ---", "Tracks = " + std::to_string(tracks),
        "--- HeaderChunk(Sub) ---", "GET[note]", "NoteEx = 1" };
    for (int track = 1; track <= tracksOf(i); ++track) {
        const std::string id = std::to_string(std::min(track - 1, 3));
        const std::string count = std::to_string(track == 1 ? i + 1 : 1);
        lines.insert(lines.end(),
            { "--- TrackChunk(" + std::to_string(track) + ") ---", "Found CH1:BendRange(22)",
                "LOOP:START", "LOOP-ID:" + id, "Found CH1:BendRange(23)", "LOOP:END",
                "LOOP-ID:" + id, "LOOP-CNT:" + count });
    }
    if (brokenAt(i)) {
        lines.push_back("--- TrackChunk(" + std::to_string(tracks) + ") ---");
        lines.push_back(structureError);
    } else {
        lines.push_back(normalEnd);
    }
    return lines;
}

// What a run may say on stderr: that it waited for another, when that took a while.
bool onlyWaitNotices(const std::string &err)
{
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("tolvane-cli: waiting for another run in ", 0) != 0)
            return false;
    }
    return true;
}

TEST(CliConcurrency, RunsThroughOneProgramFolderTakeTurns)
{
    CliSandbox box;
    TempDir captured;
    std::set<std::string> distinctLogs;
    for (int i = 0; i < melodyCount; ++i) {
        writeFile(box.file(melodyName(i)), melody(i));
        writeFile(box.file("m" + std::to_string(i) + ".lpd"), std::to_string(i + 2) + "\n");
        distinctLogs.insert(text(runLines(i, normalEndShown, structureErrorShown), "\n"));
    }
    ASSERT_EQ(distinctLogs.size(), static_cast<std::size_t>(melodyCount))
        << "a mixed log must show";

    // One run per process, 16 at a time, each the next melody as soon as one ends.
    std::vector<CliResult> results(melodyCount);
    std::vector<std::string> startFailures(processesAtOnce);
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < processesAtOnce; ++worker) {
        workers.emplace_back([&, worker] {
            try {
                for (int i = next++; i < melodyCount; i = next++) {
                    CliOptions options;
                    options.stdoutFile = captured.file(std::to_string(i) + ".out");
                    options.stderrFile = captured.file(std::to_string(i) + ".err");
                    results[static_cast<std::size_t>(i)] = box.run({ melodyName(i) }, options);
                    results[static_cast<std::size_t>(i)].out = readFile(options.stdoutFile);
                }
            } catch (const std::exception &error) {
                startFailures[static_cast<std::size_t>(worker)] = error.what();
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (const std::string &failure : startFailures)
        ASSERT_EQ(failure, "");

    for (int i = 0; i < melodyCount; ++i) {
        const CliResult &result = results[static_cast<std::size_t>(i)];
        SCOPED_TRACE(melodyName(i));
        EXPECT_EQ(result.status, brokenAt(i) ? 1 : 0);
        EXPECT_EQ(result.out, text(runLines(i, normalEndShown, structureErrorShown), "\n"));
        EXPECT_TRUE(onlyWaitNotices(result.err)) << result.err;
        EXPECT_EQ(box.exists("m" + std::to_string(i) + "_lp.mld"), !brokenAt(i));
    }
    // The log that stays is one whole run's, the last one's.
    const std::string log = box.log();
    bool oneRun = false;
    for (int i = 0; i < melodyCount; ++i)
        oneRun = oneRun
            || log == text(runLines(i, messages::normalEnd, messages::structureError), "\r\n");
    EXPECT_TRUE(oneRun) << log;
}

} // namespace
