#pragma once

// The loop-point writer: from a melody's file name to its patched copy and the run log.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// Inline: the walk swaps a length for every long event it skips.
inline std::uint16_t SwapWord(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

inline std::uint32_t SwapLong(std::uint32_t value)
{
    return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

// Appends one line to the run log beside the program. Raises std::system_error when the
// log cannot be opened, created, written or closed: "Cannot write the run log "NAME"" and the
// system's reason.
void WriteLog(const std::string &message);

// The patched copy's name: "_lp" before the input's extension (C:\midi\song.mld gives
// C:\midi\song_lp.mld; a name without extension just gets "_lp").
std::string outputFileName(const std::string &melodyFileName);

class TTolvane {
public:
    // Patches one melody and saves the copy under outputFileName(); the input is never
    // changed. Every step goes to the run log, which is how a run reports its outcome.
    // Raises only when the melody or its loop-count file cannot be opened or read (or do
    // not fit in memory), before anything is logged.
    void PatchFile(const std::string &fileName);
    // The same run, and when it stops at a failure after the melody was loaded (a log line
    // that cannot be written, a copy that cannot be saved: "Cannot save "NAME_lp.EXT"" and the
    // system's reason; memory running out), `failure` gets that failure's message. It is reset
    // to nothing first.
    void PatchFile(const std::string &fileName, std::optional<std::string> &failure);
};

} // namespace tolvane
