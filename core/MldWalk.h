#pragma once

// The walk through an MLD melody held in memory: header, info sub-chunks, track chunks and
// their events, with every loop marker rewritten in place into a loop-point event.

#include "LoopCounts.h"
#include "MemoryStream.h"

#include <functional>
#include <string>

namespace tolvane {

// Receives each step of the walk as one message. It may raise; the walk then stops there.
using LogSink = std::function<void(const std::string &)>;

enum class WalkResult {
    Complete, // every track walked; the stream holds the patched melody
    StructureError, // the melody is malformed; not logged here, the caller logs it once
};

// Walks `melody` from its start, logging each step to `log`. Marker events (0xFF 0xE7 with
// data 22 or 23) become loop points (0xFF 0xDD and the loop byte); nothing else changes.
WalkResult patchLoopPoints(
    MemoryStream &melody, const LoopCountTable &loopCounts, const LogSink &log);

} // namespace tolvane
