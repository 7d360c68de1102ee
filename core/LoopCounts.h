#pragma once

// The loop counts of a melody: an optional text file beside it, same name with the extension
// ".lpd", whose line i holds the count of loop i.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Indexed by loop identifier 0 to 3; an entry is the count minus one, modulo 256.
using LoopCountTable = std::array<std::uint8_t, 4>;

constexpr LoopCountTable defaultLoopCounts = { 1, 1, 1, 1 };

// Line i sets entry i to (v - 1) mod 256, v being the line as an integer or 2 when it is
// not one. Lines past the fourth have no loop to go to and are ignored.
LoopCountTable loopCountsFromLines(const std::vector<std::string> &lines);

std::string loopCountFileName(const std::string &melodyFileName);

// The table for a melody: from its loop-count file when one exists, else the defaults.
// Raises std::system_error naming the file when it exists but cannot be read.
LoopCountTable readLoopCounts(const std::string &melodyFileName);

} // namespace tolvane
