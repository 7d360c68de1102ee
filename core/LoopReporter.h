#pragma once

// The loop report's walk: the visitor that sees what the report is made of, and the walk
// itself, which another visitor can go along with, so that a user that needs more of the
// melody's events than the report (the play) need not walk the melody again.

#include "LoopNumbering.h"
#include "LoopReportTime.h"
#include "LoopWarnings.h"
#include "MldReader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tolvane {

// Sees loop markers, loop points, end-of-track, timebase-tempo and FF DC events; numbers the
// markers as a run does; notes where each track ends.
class LoopReporter : public MldVisitor {
public:
    explicit LoopReporter(const LoopCountTable &loopCounts)
        : m_numbering(loopCounts)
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

    // After the walk, which ended at `end`: the report, timed. Once.
    TimedReport timedReport(WalkEnd end);

    // The tick of the event last seen, in its track: for a visitor built on this one that
    // needs every event's tick, so that the walk does not count the ticks twice.
    std::uint64_t tick() const { return m_ticks.tick; }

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

    LoopReport m_report;
    LoopNumbering m_numbering;
    TrackTicks m_ticks;
    std::optional<std::uint32_t> m_trackEnd;
    std::uint64_t m_trackEndTick = 0;
    bool m_inTrack = false;
    std::uint64_t m_lengthTick = 0;
    std::vector<TempoEvent> m_tempos;
    std::vector<HighDelta> m_highDeltas;
};

// As reportLoopsTimed, with `alongside` seeing every step of the same walk.
template <typename Visitor>
TimedReport reportLoopsTimed(
    MemoryStream &melody, const LoopCountTable &loopCounts, Visitor &alongside)
{
    LoopReporter reporter(loopCounts);
    VisitorPair<LoopReporter, Visitor> both(reporter, alongside);
    melody.seek(0);
    const WalkEnd end = readMelody(melody, both);
    return reporter.timedReport(end);
}

} // namespace tolvane
