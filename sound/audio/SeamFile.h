#pragma once

// The seam file: for each jump back in a render, the frames before it and after it, as the file
// holds them, back to back with a short silence between seams: every seam to hear at once. It is
// read back from the written file, through the descriptor it was written by, so it sounds as that
// file does; a looped file's seam is where
// it wraps, its end running on into its loop's start as a player loops it.

#include "AudioFile.h"
#include "ClickScore.h"
#include "LivePlay.h" // seamGapSeconds, which a live play of every seam keeps too

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::sound {

// The frames of a seam file of `seams` seams, `sideFrames` either side.
std::uint64_t seamFileFrames(std::size_t seams, std::uint64_t sideFrames, unsigned rate);

// Writes the seam file `seamName` (a WAV) from the audio file open as `audioFile` (named
// `audioName`), around each of the `seams` (frames of the file, in order); a looped file's loop
// is `loop`. The descriptor is read from its start and stays open. Saved as the audio file is.
// Returns each seam's click score, taken from the same frames: nothing for a seam too near the
// file's start. Raises std::system_error naming a file that cannot be saved,
// std::runtime_error naming one that cannot be read.
std::vector<std::optional<ClickScore>> writeSeamFile(int audioFile, const std::string &audioName,
    const std::string &seamName, const std::vector<std::uint64_t> &seams, std::uint64_t sideFrames,
    unsigned rate, const std::optional<AudioLoop> &loop);

} // namespace tolvane::sound
