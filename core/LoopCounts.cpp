/*
 * Turns the text file beside a melody into its four-entry loop table, starting from the defaults
 * so that a missing file or line leaves them standing.
 */
#include "LoopCounts.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "IntParse.h"
#include "TextLines.h"

#include <algorithm>

namespace tolvane {

namespace {
    constexpr std::int32_t notAnInteger = 2; // counts as a loop played twice, entry 1
}

LoopCountTable loopCountsFromLines(const std::vector<std::string> &lines)
{
    LoopCountTable table = defaultLoopCounts;
    // Bounds both sides: two lines set entries 0 and 1, while 2 and 3 stay 1.
    std::size_t used = std::min(lines.size(), table.size());
    for (std::size_t i = 0; i < used; ++i) {
        // Unsigned, so subtracting 1 wraps instead of overflowing: 300 gives 299, stored as 43.
        auto value = static_cast<std::uint32_t>(strToIntDef(lines[i], notAnInteger));
        table[i] = static_cast<std::uint8_t>(value - 1u); // modulo 256 by design: 0 gives 255
    }
    return table;
}

std::string loopCountFileName(const std::string &melodyFileName)
{
    return changeFileExt(melodyFileName, ".lpd");
}

LoopCountTable readLoopCounts(const std::string &melodyFileName)
{
    std::string fileName = loopCountFileName(melodyFileName);
    if (!fileExists(fileName))
        return defaultLoopCounts;
    return loopCountsFromLines(loadTextLines(fileName));
}

} // namespace tolvane
