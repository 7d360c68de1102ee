#pragma once

// How a run numbers the loops it writes: identifiers counted across the whole file, not per
// track, advanced at every loop end and held at 3; the count of an end from the loop-count
// table. The patcher writes these loop bytes; the loop report shows what it would write.

#include "LoopCounts.h"

#include <algorithm>
#include <cstdint>

namespace tolvane {

// Loop byte: identifier in bits 7-6, count field in bits 5-2, kind in bits 1-0.
constexpr std::uint8_t loopKindStart = 0;
constexpr std::uint8_t loopKindEnd = 1;
constexpr std::uint8_t lastLoopId = 3;
constexpr std::uint8_t largestCountField = 0x0F;

inline std::uint8_t loopByte(std::uint8_t loopId, std::uint8_t countField, std::uint8_t kind)
{
    return static_cast<std::uint8_t>(
        ((loopId & 3u) << 6) | ((countField & 0x0Fu) << 2) | (kind & 3u));
}

inline std::uint8_t loopIdOf(std::uint8_t loopByte)
{
    return static_cast<std::uint8_t>(loopByte >> 6);
}
inline std::uint8_t countFieldOf(std::uint8_t loopByte)
{
    return static_cast<std::uint8_t>((loopByte >> 2) & 0x0Fu);
}
inline std::uint8_t loopKindOf(std::uint8_t loopByte)
{
    return static_cast<std::uint8_t>(loopByte & 3u);
}

// One loop point as a run writes it in place of a marker.
struct NumberedPoint {
    std::uint8_t loopId;
    std::uint8_t count; // the table's whole entry, 0 to 255, for an end; 0 for a start
    std::uint8_t loopByte;
};

class LoopNumbering {
public:
    explicit LoopNumbering(const LoopCountTable &loopCounts)
        : m_loopCounts(loopCounts)
    {
    }

    // A start has count field 0; two starts without an end between them share an identifier.
    NumberedPoint start() const { return { m_loopId, 0, loopByte(m_loopId, 0, loopKindStart) }; }

    // An end takes its identifier's count and moves every later marker to the next identifier.
    NumberedPoint end()
    {
        const std::uint8_t count = m_loopCounts[m_loopId];
        const NumberedPoint point { m_loopId, count, loopByte(m_loopId, count, loopKindEnd) };
        m_loopId = std::min<std::uint8_t>(static_cast<std::uint8_t>(m_loopId + 1), lastLoopId);
        return point;
    }

private:
    LoopCountTable m_loopCounts;
    std::uint8_t m_loopId = 0;
};

} // namespace tolvane
