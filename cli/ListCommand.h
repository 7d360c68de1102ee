#pragma once

// tolvane-cli --list: each FILE's loop markers and loop points, as a run would write them, and
// warnings, its loops' seams' findings among them, as text or as one JSON object per line;
// nothing is written, not even the run log.

#include "Printer.h"

#include <string>

namespace tolvane::cli {

enum class ListForm { Text, Json };

// The loop report of one FILE, with its loops' seams. True when the melody was read and walked
// to its end; `warned` is set when it warns of anything.
bool listOne(const Printer &print, const std::string &fileName, ListForm form, bool &warned);

} // namespace tolvane::cli
