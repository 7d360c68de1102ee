#include "MelodyPicture.h"

#include "GeneralMidi.h"
#include "LoopNumbering.h"
#include "LoopReporter.h"
#include "MidiMapping.h"
#include "SvgText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tolvane::sound {

namespace {

    struct Note {
        double start;
        double end;
        std::uint8_t key;
    };

    // Notes that come within the merge gap of each other, as one bar.
    struct Run {
        double start;
        double end;
        std::uint8_t low;
        std::uint8_t high;
        std::size_t notes;
    };

    struct Lane {
        unsigned track = 0;
        std::vector<std::uint8_t> programs; // in force at its notes, in the order first heard
        std::vector<Note> notes;
        std::vector<Run> runs;
        std::size_t noteCount = 0;
        std::uint8_t low = midi::largestValue;
        std::uint8_t high = 0;
    };

    struct Tempo {
        double at;
        unsigned tempo;
    };

    // A warning of the report, at the place of the event it names.
    struct Mark {
        unsigned track;
        std::uint32_t offset;
        std::string message;
        std::optional<double> at; // once the walk met its event
    };

    // A place in the melody as the picture's axis counts it: seconds on the report's clock, or
    // ticks where no time is known.
    class PictureTime {
    public:
        PictureTime(const MelodyClock &clock, bool inTicks, double length)
            : m_clock(clock)
            , m_inTicks(inTicks)
            , m_length(length)
        {
        }
        double at(std::uint64_t tick)
        {
            if (m_inTicks)
                return static_cast<double>(tick);
            if (tick < m_stretch.from || tick >= m_stretch.until) {
                // A tick past the known times (a note that rings on past a tempo of 0): the end.
                if (!m_clock.secondsAt(tick))
                    return m_length;
                m_stretch = m_clock.stretchAt(tick);
            }
            return m_stretch.seconds(tick);
        }

    private:
        const MelodyClock &m_clock;
        bool m_inTicks;
        double m_length;
        MelodyClock::Stretch m_stretch { 1, 0, 0.0, 0.0 }; // none yet
    };

    // The notes, programs and tempo changes of the melody, as the MIDI file carries them: up
    // to each track's end-of-track event, notes and voices of the first four tracks only.
    class PictureWalk : public MldVisitor {
    public:
        static constexpr bool readsNoteExtension = true;

        // `mergeGap`: merge each lane's notes into runs, notes this close joined.
        PictureWalk(PictureTime &time, std::optional<double> mergeGap, std::vector<Mark> &marks)
            : m_time(time)
            , m_mergeGap(mergeGap)
            , m_marks(marks)
        {
        }

        void trackStart(unsigned track)
        {
            m_track = track;
            m_ticks = TrackTicks {};
            m_ended = false;
            m_bank.fill(0);
            m_nextMark = std::lower_bound(m_marks.begin(), m_marks.end(), track,
                             [](const Mark &mark, unsigned value) { return mark.track < value; })
                - m_marks.begin();
        }

        void event(const MldEvent &event)
        {
            const bool shortEvent = event.form == EventForm::ShortExtended;
            m_ticks.pass(
                event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
            // Marks are in file order, so the next one of this track is the only one to match.
            while (m_nextMark < m_marks.size() && m_marks[m_nextMark].track == m_track
                && m_marks[m_nextMark].offset <= event.offset) {
                if (m_marks[m_nextMark].offset == event.offset)
                    m_marks[m_nextMark].at = m_time.at(m_ticks.tick);
                ++m_nextMark;
            }
            if (m_ended)
                return;
            if (shortEvent && event.status == mld::endOfTrackStatus) {
                m_ended = true;
                return;
            }
            if (leftOut(event) != LeftOut::Nothing)
                return;
            if (event.form == EventForm::Note) {
                note(event);
            } else if (shortEvent) {
                setting(event);
            }
        }

        // The tick the walk had reached in its last track.
        std::uint64_t lastTick() const { return m_ticks.tick; }

        std::array<Lane, midi::channels> lanes;
        std::vector<Tempo> tempos;

    private:
        void note(const MldEvent &event)
        {
            const unsigned channel
                = (m_track - 1) * midi::voicesPerTrack + (event.second >> mld::voiceShift);
            Lane &lane = lanes[channel];
            const std::uint8_t key = midiKey(channel, event.second, event.extension & 3u);
            const double start = m_time.at(m_ticks.tick);
            const double end = m_time.at(m_ticks.tick + event.status); // the gate
            lane.track = m_track;
            ++lane.noteCount;
            lane.low = std::min(lane.low, key);
            lane.high = std::max(lane.high, key);
            const std::uint8_t program = m_program[channel];
            if (lane.programs.size() < mostPrograms
                && std::find(lane.programs.begin(), lane.programs.end(), program)
                    == lane.programs.end())
                lane.programs.push_back(program);
            if (!m_mergeGap) {
                lane.notes.push_back(Note { start, end, key });
            } else if (!lane.runs.empty() && start <= lane.runs.back().end + *m_mergeGap) {
                Run &run = lane.runs.back(); // a lane's notes come in the order of their starts
                run.end = std::max(run.end, end);
                run.low = std::min(run.low, key);
                run.high = std::max(run.high, key);
                ++run.notes;
            } else {
                lane.runs.push_back(Run { start, end, key, key, 1 });
            }
        }

        void setting(const MldEvent &event)
        {
            const unsigned channel
                = (m_track - 1) * midi::voicesPerTrack + (event.data >> mld::voiceShift);
            const auto value = static_cast<std::uint8_t>(event.data & mld::valueMask);
            if (event.status == mld::bankStatus && m_track <= midi::tracksWithChannels) {
                m_bank[channel % midi::voicesPerTrack] = value;
            } else if (event.status == mld::programStatus && m_track <= midi::tracksWithChannels) {
                m_program[channel] = midiProgram(m_bank[channel % midi::voicesPerTrack], value);
            } else if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus
                && timebaseOf(event.status) && event.data != 0) {
                const double at = m_time.at(m_ticks.tick);
                if (tempos.empty() || tempos.back().tempo != event.data || tempos.back().at != at)
                    tempos.push_back(Tempo { at, event.data });
            }
        }

        static constexpr std::size_t mostPrograms = 4;

        PictureTime &m_time;
        std::optional<double> m_mergeGap;
        std::vector<Mark> &m_marks;
        std::size_t m_nextMark = 0;
        unsigned m_track = 0;
        TrackTicks m_ticks;
        bool m_ended = false;
        std::array<std::uint8_t, midi::voicesPerTrack> m_bank {};
        std::array<std::uint8_t, midi::channels> m_program {};
    };

    // Counts the notes that the picture would draw, in the report's walk.
    class NoteCount : public MldVisitor {
    public:
        void trackStart(unsigned) { m_ended = false; }
        void event(const MldEvent &event)
        {
            if (m_ended)
                return;
            if (event.form == EventForm::ShortExtended && event.status == mld::endOfTrackStatus)
                m_ended = true;
            else if (event.form == EventForm::Note && leftOut(event) == LeftOut::Nothing)
                ++notes;
        }
        std::size_t notes = 0;

    private:
        bool m_ended = false;
    };

    // The picture's layout, in pixels: drawn for a screen about 1600 wide.
    constexpr double width = 1600;
    constexpr double plotLeft = 250;
    constexpr double plotRight = 1580;
    constexpr double axisY = 64;
    constexpr double tempoY = 80;
    constexpr double loopBandTop = 92;
    constexpr double loopLevelHeight = 16;
    constexpr unsigned loopLevels = 3;
    constexpr double laneHeight = 64;
    constexpr double laneGap = 6;
    constexpr double mergePixels = 2; // notes closer than this on the screen merge into a run
    constexpr std::size_t mostLoops = 400;
    constexpr std::size_t mostMarks = 200;
    constexpr std::size_t mostTempos = 400;

    // A step for the axis's labels, so that at most 20 of them fit.
    double axisStep(double length, bool inTicks)
    {
        if (!inTicks) {
            static constexpr double steps[] = { 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300,
                600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400 };
            for (const double step : steps) {
                if (length / step <= 20)
                    return step;
            }
            return std::ceil(length / 20 / 86400) * 86400; // whole days
        }
        for (double decade = 1;; decade *= 10) {
            for (const double times : { 1.0, 2.0, 5.0 }) {
                if (length / (times * decade) <= 20)
                    return times * decade;
            }
        }
    }

    // A time as a clock shows it, "1:05.5" or "2:01:05", with `digits` decimals.
    std::string clockText(double seconds, int digits)
    {
        const double scale = std::pow(10.0, digits);
        const double rounded = std::round(seconds * scale) / scale;
        const auto whole = static_cast<long long>(rounded);
        const double fraction = rounded - static_cast<double>(whole);
        const auto twoDigits
            = [](long long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
        std::string text = whole >= 3600
            ? std::to_string(whole / 3600) + ":" + twoDigits(whole / 60 % 60)
            : std::to_string(whole / 60);
        text += ":" + twoDigits(whole % 60);
        if (digits > 0)
            text += svg::number(fraction, digits).substr(1); // ".5"
        return text;
    }

    std::string axisLabel(double at, bool inTicks)
    {
        if (inTicks)
            return svg::number(at, 0);
        return clockText(at, at == std::floor(at) ? 0 : 1);
    }

    std::string laneLabel(unsigned channel, const Lane &lane)
    {
        std::string label = "track " + std::to_string(lane.track) + " voice "
            + std::to_string(channel % midi::voicesPerTrack) + " (ch " + std::to_string(channel + 1)
            + ")";
        return label;
    }

    std::string programsLabel(unsigned channel, const Lane &lane)
    {
        if (channel == midi::drumChannel)
            return "Drums";
        std::string label;
        for (const std::uint8_t program : lane.programs) {
            if (!label.empty())
                label += ", ";
            label += generalMidiProgramName(program);
        }
        return label;
    }

} // namespace

MelodyPicture drawMelody(MemoryStream &melody, const LoopCountTable &loopCounts,
    const std::string &title, const PictureOptions &options)
{
    // The report's walk, with the notes counted; then the picture's, with the clock known.
    NoteCount count;
    const TimedReport timed = reportLoopsTimed(melody, loopCounts, count);
    const LoopReport &report = timed.report;
    MelodyPicture picture;
    picture.end = report.end;
    picture.inTicks = !report.timing.lengthSeconds;
    const double length = picture.inTicks ? static_cast<double>(report.timing.lengthTick)
                                          : *report.timing.lengthSeconds;
    // Merged, a lane has at most one run for every two pixels: a gap of two pixels on the axis
    // of the melody's length.
    const std::optional<double> mergeGap = count.notes > options.mostNotes
        ? std::optional<double>(std::max(length, 1.0) * mergePixels / (plotRight - plotLeft))
        : std::nullopt;

    std::vector<Mark> marks;
    for (const LoopWarning &warning : report.warnings) {
        if (marks.size() < mostMarks)
            marks.push_back(Mark { warning.track, warning.offset, warning.message, std::nullopt });
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) {
        return a.track != b.track ? a.track < b.track : a.offset < b.offset;
    });
    PictureTime time(timed.clock, picture.inTicks, length);
    PictureWalk walk(time, mergeGap, marks);
    melody.seek(0);
    readMelody(melody, walk);
    const bool stopped = !report.end.complete();
    const double stoppedAt = stopped && report.end.track > 0 ? time.at(walk.lastTick()) : 0.0;

    // The axis runs to the melody's end, or to the last note's, whichever is later.
    double axisEnd = std::max(length, stoppedAt);
    std::vector<unsigned> channels;
    for (unsigned channel = 0; channel < midi::channels; ++channel) {
        const Lane &lane = walk.lanes[channel];
        if (lane.noteCount == 0)
            continue;
        channels.push_back(channel);
        picture.notes += lane.noteCount;
        picture.runs += lane.runs.size();
        for (const Note &note : lane.notes)
            axisEnd = std::max(axisEnd, note.end);
        for (const Run &run : lane.runs)
            axisEnd = std::max(axisEnd, run.end);
    }
    if (axisEnd <= 0)
        axisEnd = picture.inTicks ? 1 : 1.0;
    picture.lanes = channels.size();
    const auto x = [&](double at) {
        return plotLeft + std::clamp(at / axisEnd, 0.0, 1.0) * (plotRight - plotLeft);
    };
    const int digits = picture.inTicks ? 0 : 3;
    const std::string unit = picture.inTicks ? "ticks" : "s";

    const double lanesTop = loopBandTop + loopLevels * loopLevelHeight + 8;
    const double lanesBottom = lanesTop
        + static_cast<double>(std::max<std::size_t>(channels.size(), 1)) * (laneHeight + laneGap);
    const double height = lanesBottom + 40;

    svg::Writer out;
    out.begin(width, height, unit);
    out.raw("<title>" + svg::escaped(title) + "</title>\n");
    out.raw("<style>text{font-family:'DejaVu Sans',Arial,sans-serif;font-size:12px;fill:#222}"
            ".n{fill:#2f6fb0}.r{fill:#2f6fb0;opacity:.75}.lanebg{fill:#dfe5ec;opacity:.45}"
            ".grid{stroke:#d8dde3;stroke-width:1}.loop rect{fill:#f2b01e;opacity:.3}"
            ".loop path{fill:none;stroke:#b07a00;stroke-width:1.5}.loop text{fill:#8a5f00}"
            ".warn{fill:#c62828}.stop{stroke:#c62828;stroke-width:2;stroke-dasharray:6 4}"
            "</style>\n");
    out.raw("<defs><marker id=\"back\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
            "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" "
            "fill=\"#b07a00\"/></marker></defs>\n");
    out.raw("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");

    // The heading: the melody, its length and play time, or why it is drawn in ticks.
    out.text(16, 24, title, "font-size:16px;font-weight:bold");
    std::string heading;
    if (picture.inTicks) {
        heading = "time in ticks: "
            + (report.timing.unknownWhy.empty() ? std::string("the melody's time is not known")
                                                : report.timing.unknownWhy);
    } else {
        heading = "length " + clockText(length, 3);
        if (report.timing.playsForever())
            heading += ", plays for ever";
        else if (report.timing.playSeconds)
            heading += ", plays " + clockText(*report.timing.playSeconds, 3);
    }
    heading += "; " + std::to_string(picture.notes) + " notes in " + std::to_string(channels.size())
        + (channels.size() == 1 ? " lane" : " lanes");
    if (!report.loops.empty())
        heading += ", " + std::to_string(report.loops.size())
            + (report.loops.size() == 1 ? " loop" : " loops");
    if (mergeGap)
        heading += "; too many notes to draw one by one: each lane's notes are merged into "
                   "runs, "
            + std::to_string(picture.runs) + " in all";
    out.text(16, 44, heading, "");

    // The axis, its grid and the tempo changes.
    out.raw("<g class=\"axis\">\n");
    out.line(plotLeft, axisY, plotRight, axisY, "stroke:#555;stroke-width:1");
    const double step = axisStep(axisEnd, picture.inTicks);
    for (double at = 0; at <= axisEnd + step * 1e-9; at += step) {
        out.line(x(at), axisY - 4, x(at), lanesBottom, "", "grid");
        out.text(x(at) + 2, axisY - 6, axisLabel(at, picture.inTicks), "font-size:11px");
    }
    out.text(16, axisY - 6,
        picture.inTicks       ? "ticks"
            : axisEnd >= 3600 ? "h:min:s"
                              : "min:s",
        "font-size:11px;fill:#666");
    out.raw("</g>\n<g class=\"tempo\">\n");
    out.text(16, tempoY + 4, "tempo", "font-size:11px;fill:#666");
    double lastLabel = -1e9;
    std::size_t tempoCount = 0;
    for (const Tempo &tempo : walk.tempos) {
        if (++tempoCount > mostTempos)
            break;
        out.raw("<path d=\"M" + svg::number(x(tempo.at), 1) + " " + svg::number(tempoY - 5, 1)
            + "l4 8h-8z\" fill=\"#555\" data-start=\"" + svg::number(tempo.at, digits)
            + "\" data-tempo=\"" + std::to_string(tempo.tempo) + "\"/>\n");
        if (x(tempo.at) - lastLabel > 50) {
            out.text(x(tempo.at) + 6, tempoY + 4, std::to_string(tempo.tempo), "font-size:11px");
            lastLabel = x(tempo.at);
        }
    }
    out.raw("</g>\n");

    // The loops, under the lanes: a shaded region over every lane, its passes, and an arrow from
    // its end back to its start; a loop inside another is drawn a level higher.
    out.raw("<g class=\"loops\">\n");
    std::vector<double> levelEnds(loopLevels, -1.0);
    for (std::size_t index = 0; index < report.loops.size() && index < mostLoops; ++index) {
        const LoopSpan &loop = report.loops[index];
        const LoopRow &start = report.rows[loop.startRow];
        const LoopRow &end = report.rows[loop.endRow];
        const double from = time.at(start.tick);
        const double until = time.at(end.tick);
        const std::string passes = loop.passes ? std::to_string(*loop.passes) : "forever";
        // The lowest level whose loops end before this one starts, or else the top one.
        unsigned level = 0;
        while (level + 1 < loopLevels && levelEnds[level] > from)
            ++level;
        levelEnds[level] = std::max(levelEnds[level], until);
        const double arrowY = loopBandTop + loopLevelHeight * (loopLevels - level) - 4;
        out.raw("<g class=\"loop\" data-track=\"" + std::to_string(start.track) + "\" data-id=\""
            + std::to_string(loopIdOf(end.loopByte)) + "\" data-start=\""
            + svg::number(from, digits) + "\" data-end=\"" + svg::number(until, digits)
            + "\" data-passes=\"" + passes + "\">\n<title>loop " + std::to_string(index)
            + ": track " + std::to_string(start.track) + ", id "
            + std::to_string(loopIdOf(end.loopByte)) + ", "
            + (loop.passes ? std::to_string(*loop.passes) + " passes" : "for ever") + "</title>\n");
        out.rect(
            x(from), lanesTop - 4, std::max(1.0, x(until) - x(from)), lanesBottom - lanesTop, "");
        out.raw("<path marker-end=\"url(#back)\" d=\"M" + svg::number(x(until), 1) + " "
            + svg::number(arrowY + 4, 1) + "C" + svg::number(x(until), 1) + " "
            + svg::number(arrowY - 6, 1) + " " + svg::number(x(from), 1) + " "
            + svg::number(arrowY - 6, 1) + " " + svg::number(x(from), 1) + " "
            + svg::number(arrowY + 4, 1) + "\"/>\n");
        out.text((x(from) + x(until)) / 2 - 8, arrowY - 4,
            loop.passes ? "\xc3\x97" + std::to_string(*loop.passes) : "\xe2\x88\x9e", // ×N, ∞
            "font-weight:bold");
        out.raw("</g>\n");
    }
    if (report.loops.size() > mostLoops)
        out.text(plotLeft, height - 12,
            std::to_string(report.loops.size() - mostLoops) + " more loops are not drawn",
            "fill:#666");
    out.raw("</g>\n");
    picture.loops = std::min(report.loops.size(), mostLoops);

    // The lanes and their notes.
    out.raw("<g class=\"lanes\">\n");
    if (channels.empty())
        out.text(plotLeft + 8, lanesTop + 36, "no note sounds", "fill:#666");
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const unsigned channel = channels[index];
        const Lane &lane = walk.lanes[channel];
        const double top = lanesTop + static_cast<double>(index) * (laneHeight + laneGap);
        out.raw("<g class=\"lane\" data-channel=\"" + std::to_string(channel + 1)
            + "\" data-track=\"" + std::to_string(lane.track) + "\" data-voice=\""
            + std::to_string(channel % midi::voicesPerTrack) + "\">\n");
        out.rect(plotLeft, top, plotRight - plotLeft, laneHeight, "lanebg");
        out.text(16, top + 24, laneLabel(channel, lane), "font-weight:bold");
        out.text(16, top + 42, programsLabel(channel, lane), "font-size:11px");
        out.text(16, top + 58,
            "keys " + std::to_string(lane.low) + " to " + std::to_string(lane.high),
            "font-size:10px;fill:#666");
        // Keys from the lane's lowest at its foot to its highest at its head.
        const double keys = static_cast<double>(lane.high - lane.low) + 1;
        const double keyHeight = std::max(2.0, std::min(8.0, (laneHeight - 4) / keys));
        const auto keyTop = [&](std::uint8_t key) {
            const double span = laneHeight - 4 - keyHeight;
            const double share = keys > 1 ? static_cast<double>(key - lane.low) / (keys - 1) : 0.5;
            return top + 2 + span * (1 - share);
        };
        for (const Note &note : lane.notes) {
            const double left = x(note.start);
            out.raw("<rect class=\"n\" x=\"" + svg::number(left, 1) + "\" y=\""
                + svg::number(keyTop(note.key), 1) + "\" width=\""
                + svg::number(std::max(1.0, x(note.end) - left), 1) + "\" height=\""
                + svg::number(keyHeight, 1) + "\" data-channel=\"" + std::to_string(channel + 1)
                + "\" data-key=\"" + std::to_string(note.key) + "\" data-start=\""
                + svg::number(note.start, digits) + "\" data-end=\"" + svg::number(note.end, digits)
                + "\"/>\n");
        }
        for (const Run &run : lane.runs) {
            const double left = x(run.start);
            const double runTop = keyTop(run.high);
            out.raw("<rect class=\"r\" x=\"" + svg::number(left, 1) + "\" y=\""
                + svg::number(runTop, 1) + "\" width=\""
                + svg::number(std::max(1.0, x(run.end) - left), 1) + "\" height=\""
                + svg::number(keyTop(run.low) + keyHeight - runTop, 1) + "\" data-channel=\""
                + std::to_string(channel + 1) + "\" data-low=\"" + std::to_string(run.low)
                + "\" data-high=\"" + std::to_string(run.high) + "\" data-notes=\""
                + std::to_string(run.notes) + "\" data-start=\"" + svg::number(run.start, digits)
                + "\" data-end=\"" + svg::number(run.end, digits) + "\"/>\n");
        }
        out.raw("</g>\n");
    }
    out.raw("</g>\n");

    // Each warning where it happens, its text shown on hover; and where the walk stopped.
    out.raw("<g class=\"warnings\">\n");
    for (const Mark &mark : marks) {
        const double at = x(mark.at.value_or(0.0));
        out.raw("<g class=\"warning\" data-track=\"" + std::to_string(mark.track)
            + "\" data-offset=\"" + std::to_string(mark.offset) + "\"><title>"
            + svg::escaped("track " + std::to_string(mark.track) + ", offset "
                + hexText(mark.offset) + ": " + mark.message)
            + "</title>");
        out.line(at, lanesTop - 4, at, lanesBottom, "stroke:#c62828;stroke-width:1;opacity:.6");
        out.raw("<path class=\"warn\" d=\"M" + svg::number(at, 1) + " "
            + svg::number(lanesTop - 4, 1) + "l-6 -10h12z\"/></g>\n");
    }
    if (report.warnings.size() > marks.size())
        out.text(plotRight - 300, height - 12,
            std::to_string(report.warnings.size() - marks.size()) + " more warnings are not marked",
            "fill:#666");
    out.raw("</g>\n");
    if (stopped) {
        const double at = x(stoppedAt);
        out.raw("<g class=\"stopped\"><title>"
            + svg::escaped("the walk stopped here: " + structureFaultText(report.end.fault))
            + "</title>");
        out.line(at, axisY, at, lanesBottom, "", "stop");
        out.text(std::min(at + 4, plotRight - 160), lanesBottom + 16, "the walk stopped here",
            "fill:#c62828;font-weight:bold");
        out.raw("</g>\n");
    }
    picture.svg = out.end();
    return picture;
}

} // namespace tolvane::sound
