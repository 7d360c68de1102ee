#include "TimedMelody.h"

#include "LoopReporter.h"

namespace tolvane::sound {

namespace {

    // The play's tracks seen alongside the report's walk. A type of this file only, so that
    // the walk is too, and the compiler builds it into its one caller (see LoopReport.cpp).
    struct TracksAlongside : PlayTracks { };

} // namespace

// The loop-count file first (an argument, so read before the members), then the melody.
TimedMelody::TimedMelody(const std::string &melodyName)
    : TimedMelody(readLoopCounts(melodyName), melodyName)
{
}

TimedMelody::TimedMelody(const LoopCountTable &loopCounts, const std::string &melodyName)
    : m_name(melodyName)
    , m_melody(loaded(melodyName))
    , m_walk(walked(m_melody, loopCounts))
    , m_info(readMelodyInfo(m_melody))
{
}

TimedMelody::TimedMelody(const std::vector<std::uint8_t> &bytes, const LoopCountTable &loopCounts)
    : m_melody(bytes)
    , m_walk(walked(m_melody, loopCounts))
    , m_info(readMelodyInfo(m_melody))
{
}

MemoryStream TimedMelody::loaded(const std::string &melodyName)
{
    MemoryStream melody;
    melody.loadFromFile(melodyName);
    return melody;
}

TimedMelody::Walk TimedMelody::walked(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    TracksAlongside tracks;
    TimedReport timed = reportLoopsTimed(melody, loopCounts, tracks);
    return Walk { std::move(timed), std::move(tracks) };
}

} // namespace tolvane::sound
