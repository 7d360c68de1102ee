#pragma once

// One run of the patcher on untrusted bytes, on real files or in memory, checked against the
// invariants of PatchInvariants.h. Shared by the fuzz targets and the exhaustive tests.

#include "MldWalk.h"
#include "PatchInvariants.h"
#include "RunLog.h"
#include "TestFiles.h"
#include "TextLines.h"
#include "TolvaneU.h"

#include <cassert>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::test {

// The table a loop-count file with these bytes gives; nothing means there is no file.
inline LoopCountTable loopCountsOf(const std::optional<std::string> &loopCountFile)
{
    if (!loopCountFile)
        return defaultLoopCounts;
    return loopCountsFromLines(splitTextLines(loopCountFile->data(), loopCountFile->size()));
}

// Patches `melody` as song.mld in `dir` (emptied first), with `loopCountFile` as song.lpd when
// given, through PatchFile and the real run log; returns what the run broke, or "".
inline std::string patchOnDisk(
    const TempDir &dir, const Bytes &melody, const std::optional<std::string> &loopCountFile)
{
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        std::filesystem::remove_all(entry.path());
    const std::string input = dir.file("song.mld");
    writeFile(input, melody);
    if (loopCountFile)
        writeFile(dir.file("song.lpd"), *loopCountFile);
    deleteRunLog();

    TTolvane().PatchFile(input);

    std::optional<Bytes> output;
    if (std::filesystem::exists(dir.file("song_lp.mld")))
        output = readBytes(dir.file("song_lp.mld"));
    std::optional<std::string> log;
    if (std::filesystem::exists(runLogFileName()))
        log = readFile(runLogFileName());
    std::string violation
        = runViolation(melody, readBytes(input), output, log, loopCountsOf(loopCountFile));
    if (!violation.empty())
        return violation;
    for (const std::string &name : dir.list()) {
        if (name != "song.mld" && name != "song_lp.mld" && (name != "song.lpd" || !loopCountFile))
            return "the run left \"" + name + "\" in the folder";
    }
    return "";
}

// The same through the in-memory walk alone, closing the log as PatchFile does.
inline std::string patchInMemory(
    const Bytes &melody, const std::optional<std::string> &loopCountFile)
{
    const LoopCountTable counts = loopCountsOf(loopCountFile);
    MemoryStream stream(melody);
    std::string log;
    const WalkResult result = patchLoopPoints(
        stream, counts, [&log](const std::string &line) { log += line + "\r\n"; });
    std::optional<Bytes> output;
    if (result == WalkResult::Complete) {
        output = Bytes(stream.data(), stream.data() + stream.size());
        log += std::string(messages::normalEnd) + "\r\n";
    } else {
        log += std::string(messages::structureError) + "\r\n";
    }
    return runViolation(melody, melody, output, log, counts);
}

// A fuzz input as a melody and its loop-count file: the first byte is the loop-count file's
// length (0xFF: no such file), that many bytes follow, the rest is the melody.
struct SplitInput {
    Bytes melody;
    std::optional<std::string> loopCountFile;
};

constexpr std::uint8_t noLoopCountFile = 0xFF;

inline SplitInput splitFuzzInput(const std::uint8_t *data, std::size_t size)
{
    SplitInput split;
    if (size == 0)
        return split;
    std::size_t countBytes = 0;
    if (data[0] != noLoopCountFile) {
        countBytes = std::min<std::size_t>(data[0], size - 1);
        split.loopCountFile = std::string(data + 1, data + 1 + countBytes);
    }
    split.melody.assign(data + 1 + countBytes, data + size);
    return split;
}

inline Bytes joinFuzzInput(const Bytes &melody, const std::optional<std::string> &loopCountFile)
{
    assert(!loopCountFile || loopCountFile->size() < noLoopCountFile);
    Bytes out;
    if (loopCountFile) {
        out.push_back(static_cast<std::uint8_t>(loopCountFile->size()));
        appendText(out, *loopCountFile);
    } else {
        out.push_back(noLoopCountFile);
    }
    out.insert(out.end(), melody.begin(), melody.end());
    return out;
}

} // namespace tolvane::test
