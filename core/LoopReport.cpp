#include "LoopReport.h"

#include "LoopPairing.h"
#include "LoopReporter.h"
#include "LoopWarnings.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

    // The report's walk with no visitor alongside. A type of this file only, so that its walk
    // is this file's alone too, and the compiler builds it into reportLoopsTimed, the one caller:
    // a walk that other files may share is a call per event, a fifth slower.
    struct ReportAlone : LoopReporter {
        using LoopReporter::LoopReporter;
    };

} // namespace

TimedReport LoopReporter::timedReport(WalkEnd end)
{
    m_report.end = end;
    endTrack(); // the last track's end counts too
    MelodyClock clock(std::move(m_tempos));
    LoopPairing pairing = pairLoops(m_report.rows, m_report.end);
    m_report.warnings = warnAboutLoops(m_report, pairing, m_highDeltas, clock);
    m_report.loops = std::move(pairing.loops);
    timeLoops(m_report, clock, m_lengthTick);
    return TimedReport { std::move(m_report), std::move(clock) };
}

TimedReport reportLoopsTimed(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    ReportAlone reporter(loopCounts);
    melody.seek(0);
    const WalkEnd end = readMelody(melody, reporter);
    return reporter.timedReport(end);
}

LoopReport reportLoops(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    return reportLoopsTimed(melody, loopCounts).report;
}

LoopReport reportLoopsOfFile(const std::string &fileName)
{
    // The loop-count file first, then the melody, as a run reads them.
    const LoopCountTable loopCounts = readLoopCounts(fileName);
    MemoryStream melody;
    melody.loadFromFile(fileName);
    return reportLoops(melody, loopCounts);
}

std::string hexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string structureFaultText(StructureFault fault)
{
    switch (fault) {
    case StructureFault::None:
        break;
    case StructureFault::ShortHeader:
        return "the file is shorter than the 13-byte header";
    case StructureFault::NotMelody:
        return "the file does not begin with \"melo\"";
    case StructureFault::HeaderPastEnd:
        return "the header length reaches past the end of the file";
    case StructureFault::ShortSubChunk:
        return "an info sub-chunk is cut short by the end of the file";
    case StructureFault::NoteLength:
        return "the \"note\" sub-chunk's length is not 2";
    case StructureFault::ShortNoteData:
        return "the \"note\" sub-chunk is cut short by the end of the file";
    case StructureFault::ShortTrackHeader:
        return "the track chunk's header is cut short by the end of the file";
    case StructureFault::NotTrack:
        return "no \"trac\" tag where the track chunk should begin";
    case StructureFault::TrackPastEnd:
        return "the track's length reaches past the end of the file";
    case StructureFault::ShortEvent:
        return "an event is cut short by the end of the file";
    }
    return "no structure error";
}

} // namespace tolvane
