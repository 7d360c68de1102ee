#include "LoopWarnings.h"

#include "LoopNumbering.h"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

    constexpr unsigned firstTrack = 1; // some players read loop points in this track only
    constexpr unsigned loopsWithOwnIdentifier = 4; // identifiers 0 to 3

    std::string pointName(const LoopRow &row)
    {
        return row.what == LoopWhat::Marker ? "marker" : "loop point";
    }

    // Where a warning goes among the warnings of its row: they show in this order.
    enum class Rank {
        SharedIdentifier, // a fifth loop or later
        Pairing, // an end without a start, a loop of no length
        Row, // what the row says on its own
        Time, // the row's time is unknown
        Unclosed, // a start without an end
    };

    // The warnings of the rows and FF DC events, each tied to what it names; put in file order
    // afterwards: an FF DC event comes before the row the walk met next.
    class WarningList {
    public:
        explicit WarningList(const std::vector<LoopRow> &rows)
            : m_rows(rows)
        {
        }

        void add(std::size_t row, Rank rank, std::string message)
        {
            m_warnings.push_back({ 2 * row + 1, rank,
                LoopWarning { m_rows[row].track, m_rows[row].offset, std::move(message) } });
        }

        void add(const HighDelta &event, std::string message)
        {
            m_warnings.push_back({ 2 * event.rowsBefore, Rank::Row,
                LoopWarning { event.track, event.offset, std::move(message) } });
        }

        std::vector<LoopWarning> inFileOrder()
        {
            std::stable_sort(
                m_warnings.begin(), m_warnings.end(), [](const Tied &a, const Tied &b) {
                    return a.place != b.place ? a.place < b.place : a.rank < b.rank;
                });
            std::vector<LoopWarning> out;
            out.reserve(m_warnings.size());
            for (Tied &tied : m_warnings)
                out.push_back(std::move(tied.warning));
            return out;
        }

    private:
        struct Tied {
            std::size_t place;
            Rank rank;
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
            warnings.add(index, Rank::Row,
                "loop-count line " + std::to_string(loopIdOf(row.loopByte) + 1) + " stores "
                    + std::to_string(row.count)
                    + ", which does not fit the 4-bit count field: the field is "
                    + std::to_string(field));
        }
        if (kind == loopKindEnd && (field == 0 || field == largestCountField)) {
            warnings.add(index, Rank::Row,
                "count field " + std::to_string(field)
                    + ": players read it differently (some as for ever)");
        }
        if (row.track != firstTrack) {
            warnings.add(index, Rank::Row,
                pointName(row)
                    + " outside track 1: some players read loop points only in the first track");
        }
        if (row.afterTrackEnd) {
            warnings.add(index, Rank::Row,
                pointName(row) + " after the track's end-of-track event (FF DF at "
                    + hexText(*row.afterTrackEnd) + "): players stop reading the track there");
        }
    }

    // Loops past the fourth share identifier 3, as a run numbers them. Loops are counted apart
    // for markers and loop points: a run numbers only its markers.
    void warnAboutSharedIdentifiers(WarningList &warnings, const std::vector<LoopRow> &rows)
    {
        std::array<unsigned, 2> ends {}; // the loops before this one
        std::array<unsigned, 2> warnedLoop {};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LoopRow &row = rows[i];
            const std::uint8_t kind = loopKindOf(row.loopByte);
            if (kind != loopKindStart && kind != loopKindEnd)
                continue;
            const std::size_t what = row.what == LoopWhat::Marker ? 0 : 1;
            const unsigned loop = ends[what] + 1;
            if (loop > loopsWithOwnIdentifier && loopIdOf(row.loopByte) == lastLoopId
                && warnedLoop[what] != loop) {
                // A run numbers this loop's markers 3, as the fourth's, with the fourth's count.
                warnedLoop[what] = loop;
                warnings.add(i, Rank::SharedIdentifier,
                    "loop " + std::to_string(loop) + " shares identifier 3"
                        + (row.what == LoopWhat::Marker ? " and loop 4's count" : "")
                        + " with loop 4: a loop byte has room for identifiers 0 to 3 only");
            }
            if (kind == loopKindEnd)
                ++ends[what];
        }
    }

    // The starts and ends that pair with nothing, and the loops of no length.
    void warnAboutPairing(
        WarningList &warnings, const std::vector<LoopRow> &rows, const LoopPairing &pairing)
    {
        const auto idText
            = [&](std::size_t row) { return std::to_string(loopIdOf(rows[row].loopByte)); };
        for (const LoopSpan &loop : pairing.loops) {
            const LoopRow &start = rows[loop.startRow];
            const LoopRow &end = rows[loop.endRow];
            if (start.tick == end.tick) {
                warnings.add(loop.endRow, Rank::Pairing,
                    "loop of no length: its start (track " + std::to_string(start.track)
                        + ", offset " + hexText(start.offset) + ") is on the same tick, "
                        + std::to_string(end.tick) + ": some players end the whole melody there");
            }
        }
        for (std::size_t end : pairing.unmatchedEnds)
            warnings.add(
                end, Rank::Pairing, "loop end of id " + idText(end) + " has no start before it");
        for (const UnclosedStart &start : pairing.unclosedStarts) {
            warnings.add(start.row, Rank::Unclosed,
                "loop start of id " + idText(start.row) + " has no end "
                    + (start.supplanted ? "before the next start of id " + idText(start.row)
                                        : std::string("after it")));
        }
    }

    std::string highDeltaWarning(std::uint8_t value)
    {
        const std::string ticks = std::to_string(value);
        return "FF DC " + ticks + ": the newest player adds " + ticks
            + " x 256 ticks to the next event's delta time, older ones ignore it or reject the "
              "melody; the ticks and times here add them";
    }

} // namespace

std::vector<LoopWarning> warnAboutLoops(const LoopReport &report, const LoopPairing &pairing,
    const std::vector<HighDelta> &highDeltas, const MelodyClock &clock)
{
    WarningList warnings(report.rows);
    for (const HighDelta &event : highDeltas)
        warnings.add(event, highDeltaWarning(event.value));
    warnAboutSharedIdentifiers(warnings, report.rows);
    warnAboutPairing(warnings, report.rows, pairing);
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        warnAboutRow(warnings, i, report.rows[i]);
        if (!clock.secondsAt(report.rows[i].tick))
            warnings.add(i, Rank::Time, clock.unknownWhy(report.rows[i].tick));
    }
    return warnings.inFileOrder();
}

} // namespace tolvane
