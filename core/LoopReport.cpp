#include "LoopReport.h"

#include "LoopNumbering.h"
#include "LoopPairing.h"
#include "LoopReportTime.h"
#include "LoopWarnings.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

    // Sees loop markers, loop points, end-of-track, timebase-tempo and FF DC events; numbers
    // the markers as a run does; notes where each track ends.
    class Reporter : public MldVisitor {
    public:
        Reporter(LoopReport &report, const LoopCountTable &loopCounts)
            : m_report(report)
            , m_numbering(loopCounts)
        {
        }

        void headerRead(std::uint8_t trackCount) { m_report.trackCount = trackCount; }
        void noteExtension(std::uint16_t value) { m_report.noteExtension = value; }
        void trackStart(unsigned)
        {
            endTrack();
            m_inTrack = true;
            m_ticks = TrackTicks {};
            m_trackEnd.reset();
            m_trackEndTick = 0;
        }

        void event(const MldEvent &event)
        {
            m_ticks.pass(event.delta,
                event.form == EventForm::ShortExtended && event.status == mld::highDeltaStatus,
                event.data);
            const std::uint64_t tick = m_ticks.tick;
            if (event.form != EventForm::ShortExtended)
                return;
            if (mld::isMarker(event.status, event.data)) {
                const NumberedPoint point
                    = event.data == mld::loopStartData ? m_numbering.start() : m_numbering.end();
                add(event, LoopWhat::Marker, point.loopByte, point.count);
            } else if (event.status == mld::loopPointStatus) {
                add(event, LoopWhat::LoopPoint, event.data, 0);
            } else if (event.status == mld::endOfTrackStatus && !m_trackEnd) {
                m_trackEnd = event.offset;
                m_trackEndTick = tick;
            } else if (event.status == mld::highDeltaStatus) {
                m_highDeltas.push_back(
                    HighDelta { event.track, event.offset, event.data, m_report.rows.size() });
            } else if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus
                && !m_trackEnd) {
                // After the end-of-track event no player reads it.
                m_tempos.push_back(
                    TempoEvent { tick, event.track, event.offset, event.status, event.data });
            }
        }

        // After the walk: the last track's end counts too.
        void finish() { endTrack(); }

        std::vector<TempoEvent> &tempos() { return m_tempos; }
        const std::vector<HighDelta> &highDeltas() const { return m_highDeltas; }
        std::uint64_t lengthTick() const { return m_lengthTick; }

    private:
        void add(const MldEvent &event, LoopWhat what, std::uint8_t loopByte, std::uint8_t count)
        {
            m_report.rows.push_back(LoopRow {
                event.track, event.offset, m_ticks.tick, what, loopByte, count, m_trackEnd, {} });
        }

        // A track ends, for players, at its end-of-track event, or else at its last event.
        void endTrack()
        {
            if (m_inTrack)
                m_lengthTick = std::max(m_lengthTick, m_trackEnd ? m_trackEndTick : m_ticks.tick);
        }

        LoopReport &m_report;
        LoopNumbering m_numbering;
        TrackTicks m_ticks;
        std::optional<std::uint32_t> m_trackEnd;
        std::uint64_t m_trackEndTick = 0;
        bool m_inTrack = false;
        std::uint64_t m_lengthTick = 0;
        std::vector<TempoEvent> m_tempos;
        std::vector<HighDelta> m_highDeltas;
    };

} // namespace

TimedReport reportLoopsTimed(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    LoopReport report;
    Reporter reporter(report, loopCounts);
    melody.seek(0);
    report.end = readMelody(melody, reporter);
    reporter.finish();
    MelodyClock clock(std::move(reporter.tempos()));
    LoopPairing pairing = pairLoops(report.rows, report.end);
    report.warnings = warnAboutLoops(report, pairing, reporter.highDeltas(), clock);
    report.loops = std::move(pairing.loops);
    timeLoops(report, clock, reporter.lengthTick());
    return TimedReport { std::move(report), std::move(clock) };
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
