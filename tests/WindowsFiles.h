#pragma once

// What the Windows tests share: a melody with one loop, and a handle another program might
// hold on a file.

#include "MldBuilder.h"
#include "OtherHandle.h"

namespace tolvane::test {

// One track: a loop start, then a loop end; the two markers are the last eight bytes.
inline Bytes loopMelody() { return MldBuilder().track(concat({ loopStart(), loopEnd() })).build(); }

// loopMelody() as patched: both markers become FF DD, the start's loop byte 00, the end's
// `endByte`.
inline Bytes patchedLoopMelody(std::uint8_t endByte)
{
    Bytes bytes = loopMelody();
    const std::size_t start = bytes.size() - 8;
    bytes[start + 2] = 0xDD;
    bytes[start + 3] = 0x00;
    bytes[start + 6] = 0xDD;
    bytes[start + 7] = endByte;
    return bytes;
}

} // namespace tolvane::test
