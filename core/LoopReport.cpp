#include "LoopReport.h"

#include "LoopNumbering.h"
#include "LoopReportTime.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tolvane {

namespace {

    constexpr unsigned firstTrack = 1; // some players read loop points in this track only
    constexpr unsigned loopsWithOwnIdentifier = 4; // identifiers 0 to 3

    // An FF DC event: the newest player adds its value times 256 to the next event's delta.
    struct HighDelta {
        unsigned track;
        std::uint32_t offset;
        std::uint8_t value;
        std::size_t rowsBefore; // the rows the walk met before it, for the warnings' order
    };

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

    std::string pointName(const LoopRow &row)
    {
        return row.what == LoopWhat::Marker ? "marker" : "loop point";
    }

    // The warnings of the rows and FF DC events, each tied to what it names; put in file order
    // afterwards: an FF DC event comes before the row the walk met next.
    class WarningList {
    public:
        explicit WarningList(const std::vector<LoopRow> &rows)
            : m_rows(rows)
        {
        }

        void add(std::size_t row, std::string message)
        {
            m_warnings.push_back({ 2 * row + 1,
                LoopWarning { m_rows[row].track, m_rows[row].offset, std::move(message) } });
        }

        void add(const HighDelta &event, std::string message)
        {
            m_warnings.push_back({ 2 * event.rowsBefore,
                LoopWarning { event.track, event.offset, std::move(message) } });
        }

        std::vector<LoopWarning> inFileOrder()
        {
            std::stable_sort(m_warnings.begin(), m_warnings.end(),
                [](const Tied &a, const Tied &b) { return a.place < b.place; });
            std::vector<LoopWarning> out;
            for (Tied &tied : m_warnings)
                out.push_back(std::move(tied.warning));
            return out;
        }

    private:
        struct Tied {
            std::size_t place;
            LoopWarning warning;
        };
        const std::vector<LoopRow> &m_rows;
        std::vector<Tied> m_warnings;
    };

    // What a single row says on its own: its count, its track, its place after the track's end.
    void warnAboutRow(WarningList &warnings, std::size_t index, const LoopRow &row)
    {
        const std::uint8_t kind = loopKindOf(row.loopByte);
        const std::uint8_t field = countFieldOf(row.loopByte);
        if (row.what == LoopWhat::Marker && kind == loopKindEnd && row.count > largestCountField) {
            warnings.add(index,
                "loop-count line " + std::to_string(loopIdOf(row.loopByte) + 1) + " stores "
                    + std::to_string(row.count)
                    + ", which does not fit the 4-bit count field: the field is "
                    + std::to_string(field));
        }
        if (kind == loopKindEnd && (field == 0 || field == largestCountField)) {
            warnings.add(index,
                "count field " + std::to_string(field)
                    + ": players read it differently (some as for ever)");
        }
        if (row.track != firstTrack) {
            warnings.add(index,
                pointName(row)
                    + " outside track 1: some players read loop points only in the first track");
        }
        if (row.afterTrackEnd) {
            warnings.add(index,
                pointName(row) + " after the track's end-of-track event (FF DF at "
                    + hexText(*row.afterTrackEnd) + "): players stop reading the track there");
        }
    }

    std::string highDeltaWarning(std::uint8_t value)
    {
        return "FF DC " + std::to_string(value)
            + ": the newest player adds " + std::to_string(value) + " x 256 ticks to the next "
              "event's delta time, older ones ignore it or reject the melody; the ticks and "
              "times here add them";
    }

    // The warnings, and the loops paired as they are warned of.
    void pairAndWarn(LoopReport &report, const std::vector<HighDelta> &highDeltas,
        const MelodyClock &clock)
    {
        const std::vector<LoopRow> &rows = report.rows;
        const bool walkComplete = report.end.complete();
        WarningList warnings(rows);
        for (const HighDelta &event : highDeltas)
            warnings.add(event, highDeltaWarning(event.value));
        // Starts and ends pair up by identifier, in file order: an end closes the latest open start
        // of its identifier.
        std::array<std::optional<std::size_t>, lastLoopId + 1> openStart;
        const auto noEnd = [&](std::size_t start, const std::string &until) {
            const std::string id = std::to_string(loopIdOf(rows[start].loopByte));
            warnings.add(start, "loop start of id " + id + " has no end " + until);
        };
        // Loops are counted apart for markers and loop points: a run numbers only its markers.
        std::array<unsigned, 2> ends {}; // the loops before this one
        std::array<unsigned, 2> warnedLoop {};

        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LoopRow &row = rows[i];
            const std::uint8_t id = loopIdOf(row.loopByte);
            const std::uint8_t kind = loopKindOf(row.loopByte);
            const std::size_t what = row.what == LoopWhat::Marker ? 0 : 1;
            const unsigned loop = ends[what] + 1;
            if (loop > loopsWithOwnIdentifier && id == lastLoopId && warnedLoop[what] != loop
                && (kind == loopKindStart || kind == loopKindEnd)) {
                // A run numbers this loop's markers 3, as the fourth's, with the fourth's count.
                warnedLoop[what] = loop;
                warnings.add(i,
                    "loop " + std::to_string(loop) + " shares identifier 3"
                        + (row.what == LoopWhat::Marker ? " and loop 4's count" : "")
                        + " with loop 4: a loop byte has room for identifiers 0 to 3 only");
            }
            if (kind == loopKindStart) {
                if (openStart[id])
                    noEnd(*openStart[id], "before the next start of id " + std::to_string(id));
                openStart[id] = i;
            } else if (kind == loopKindEnd) {
                ++ends[what];
                if (!openStart[id]) {
                    warnings.add(
                        i, "loop end of id " + std::to_string(id) + " has no start before it");
                } else {
                    const LoopRow &start = rows[*openStart[id]];
                    if (start.tick == row.tick) {
                        warnings.add(i,
                            "loop of no length: its start (track " + std::to_string(start.track)
                                + ", offset " + hexText(start.offset) + ") is on the same tick, "
                                + std::to_string(row.tick)
                                + ": some players end the whole melody there");
                    }
                    const std::uint8_t field = countFieldOf(row.loopByte);
                    report.loops.push_back(LoopSpan { *openStart[id], i, std::nullopt, field,
                        field == 0 ? std::nullopt : std::optional<unsigned>(field + 1u) });
                    openStart[id].reset();
                }
            }
            warnAboutRow(warnings, i, row);
            if (!clock.secondsAt(row.tick))
                warnings.add(i, clock.unknownWhy(row.tick));
        }
        // After a structure error the rest of the file is unread: an end may lie there.
        if (walkComplete) {
            for (const auto &start : openStart) {
                if (start)
                    noEnd(*start, "after it");
            }
        }
        report.warnings = warnings.inFileOrder();
    }

} // namespace

TimedReport reportLoopsTimed(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    LoopReport report;
    Reporter reporter(report, loopCounts);
    melody.seek(0);
    report.end = readMelody(melody, reporter);
    reporter.finish();
    MelodyClock clock(std::move(reporter.tempos()));
    pairAndWarn(report, reporter.highDeltas(), clock);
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
