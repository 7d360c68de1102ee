#pragma once

// The melody's own texts, from its header's info sub-chunks: "titl" (its title), "copy" (its
// copyright) and "date". They are Shift-JIS bytes as its editor stored them, carried as they
// are where a Japanese file holds Shift-JIS itself (a MIDI file's meta events), and as UTF-8
// where a program or a person reads them (the audio files' tags, --list --json).

#include "MemoryStream.h"

#include <optional>
#include <string>

namespace tolvane {

struct MelodyInfo {
    // Each: nothing when the header has no such sub-chunk (the first one counts when there
    // are more), else its data as far as the header holds it, which may be empty.
    std::optional<std::string> title;
    std::optional<std::string> copyright;
    std::optional<std::string> date;
};

// The texts of `melody`'s header, read by the one reader up to the end of the sub-chunks or to
// a structure fault there (what was met before it counts); its tracks are not walked, and its
// position is left where it was.
MelodyInfo readMelodyInfo(MemoryStream &melody);

// A text of the header as UTF-8 (shiftJisToUtf8): what is not Shift-JIS becomes U+FFFD.
// Trailing NULs are an editor's end of a C string and go; a NUL before other text becomes
// U+FFFD too, since no tag can hold it. Nothing stays nothing.
std::optional<std::string> infoTextUtf8(const std::optional<std::string> &bytes);

} // namespace tolvane
