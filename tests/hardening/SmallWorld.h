#pragma once

// The small world the exhaustive tests and the fuzz seeds start from: a melody with an info
// sub-chunk, a note extension and two tracks holding two loops, plus decoys the walk must
// leave alone (a marker inside a long event's data, a 0xE7 event with data 21).

#include "MldBuilder.h"

#include <string>

namespace tolvane::test {

inline const Bytes smallWorldFirstTrack = concat(
    { loopStart(), noteEvent(1), longEvent(0xF1, { 0x00, 0xFF, 0xE7, 22 }), loopEnd(0x30) });
inline const Bytes smallWorldSecondTrack
    = concat({ loopStart(0x10), shortEvent(0xE7, 21), loopEnd(0x20) });

inline Bytes smallWorld()
{
    return MldBuilder()
        .info("titl", { 'a', 'b' })
        .noteExtension(1)
        .track(smallWorldFirstTrack)
        .track(smallWorldSecondTrack)
        .build();
}

// Loop counts 3 and 0 (stored as 2 and 255, count fields 2 and 15).
inline const std::string smallWorldLoopCounts = "3\r\n0\r\n";

} // namespace tolvane::test
