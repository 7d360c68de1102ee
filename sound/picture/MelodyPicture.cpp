#include "MelodyPicture.h"

#include "GeneralMidi.h"
#include "LoopNumbering.h"
#include "LoopReporter.h"
#include "MidiChannels.h"
#include "MidiMapping.h"
#include "SeamCheck.h"
#include "SvgText.h"
#include "TrackSweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tolvane::sound {

namespace {

    struct Note {
        std::uint64_t start; // ticks
        std::uint64_t end;
        std::uint8_t key;
    };

    // Notes that come within a lane's merge gap of each other, as one bar.
    struct Run {
        std::uint64_t start;
        std::uint64_t end;
        std::uint8_t low;
        std::uint8_t high;
        std::size_t notes;
    };

    struct Lane {
        unsigned track = 0;
        std::vector<std::uint8_t> programs; // in force at its notes, in the order first heard
        std::vector<Note> notes;
        std::vector<Run> runs;
        std::uint64_t gap = 0; // ticks between two notes that one run still joins
        int lastProgram = -1; // of the note before
        std::size_t noteCount = 0;
        std::uint8_t low = midi::largestValue;
        std::uint8_t high = 0;
    };

    struct Tempo {
        std::uint64_t tick;
        unsigned tempo;
    };

    // A warning of the report, at the place of the event it names.
    struct Mark {
        unsigned track;
        std::uint32_t offset;
        std::string message;
        std::optional<std::uint64_t> tick; // once its event is found
    };

    // The notes, programs and tempo changes of the melody, as the MIDI file carries them, swept
    // track by track from the melody's bytes once the report's walk has found the tracks: up to
    // each track's end-of-track event, notes and voices of the first four tracks only. Past
    // `mostNotes` notes, each lane keeps runs instead, at most `mostRuns` of them: when it has
    // more, its gap doubles and its runs merge again.
    class PictureSweep {
    public:
        static constexpr std::size_t mostRuns = 640; // a run for every two pixels or more

        // `marks` in file order: those that have no tick yet get the tick of the event they name.
        PictureSweep(const MemoryStream &melody, std::uint16_t noteExtension, std::size_t mostNotes,
            std::vector<Mark> &marks)
            : m_melody(melody)
            , m_noteExtension(noteExtension)
            , m_mostNotes(mostNotes)
            , m_marks(marks)
        {
            // Every note's channel and key, as the play's, by its track, its octave bits and its
            // second byte; none for a sampled sound's note.
            for (unsigned track = 1; track <= midi::tracksWithChannels; ++track) {
                for (unsigned index = 0; index < m_slots[track - 1].size(); ++index)
                    m_slots[track - 1][index]
                        = MidiChannels::noteSlot(track, static_cast<std::uint8_t>(index & 0xFF),
                            static_cast<std::uint8_t>(index >> 8));
            }
        }

        // Track `track`, whose events begin at `position` and are read below `runningEnd`.
        void sweep(unsigned track, std::uint64_t position, std::uint32_t runningEnd)
        {
            m_track = track;
            std::size_t nextMark = static_cast<std::size_t>(
                std::lower_bound(m_marks.begin(), m_marks.end(), track,
                    [](const Mark &mark, unsigned value) { return mark.track < value; })
                - m_marks.begin());
            // Only the first four tracks' notes and voices reach a channel (see leftOut).
            const bool voiced = track <= midi::tracksWithChannels;
            TrackTicks ticks;
            MldEvent event {};
            event.track = track;
            const std::uint64_t quickEnd = quickEndOf(m_melody, runningEnd);
            // Whole words: a byte stored and a word read back from it waits for the store.
            unsigned second = 0, extension = 0, gate = 0;
            for (;;) {
                if (quickNote(m_melody.data(), quickEnd, m_noteExtension, position, ticks, second,
                        extension, gate)) {
                    if (voiced)
                        note(ticks.tick, second, extension, gate);
                    continue;
                }
                if (!readNext(m_melody, m_noteExtension, runningEnd, position, ticks, event))
                    break;
                // A mark never names a note: the warnings are of loop points and FF DC events.
                while (nextMark < m_marks.size() && m_marks[nextMark].track == track
                    && m_marks[nextMark].offset <= event.offset) {
                    Mark &mark = m_marks[nextMark++];
                    if (mark.offset == event.offset && !mark.tick)
                        mark.tick = ticks.tick;
                }
                if (event.form == EventForm::Note) {
                    if (voiced)
                        note(ticks.tick, event.second, event.extension, event.status);
                } else if (event.form == EventForm::ShortExtended) {
                    setting(event, ticks.tick);
                }
            }
            m_lastTick = ticks.tick;
        }

        // After the walk: each lane's count of notes and its lowest and highest keys.
        void finish()
        {
            for (unsigned channel = 0; channel < midi::channels; ++channel) {
                Lane &lane = lanes[channel];
                lane.track = channel / midi::voicesPerTrack + 1;
                for (const Note &note : lane.notes) {
                    ++lane.noteCount;
                    lane.low = std::min(lane.low, note.key);
                    lane.high = std::max(lane.high, note.key);
                }
                for (const Run &run : lane.runs) {
                    lane.noteCount += run.notes;
                    lane.low = std::min(lane.low, run.low);
                    lane.high = std::max(lane.high, run.high);
                }
            }
        }

        // The tick the sweep had reached in its last track.
        std::uint64_t lastTick() const { return m_lastTick; }
        bool merged() const { return m_merged; }

        std::array<Lane, midi::channels> lanes;
        std::vector<Tempo> tempos;

    private:
        // Inline, as the next: the sweep's loop does this for every note.
        [[gnu::always_inline]] void note(
            std::uint64_t tick, unsigned second, unsigned extension, unsigned gate)
        {
            const std::uint16_t slot = m_slots[m_track - 1][(extension & 3u) << 8 | second];
            if (slot == MidiChannels::noSlot)
                return;
            const unsigned channel = slot >> 7;
            Lane &lane = lanes[channel];
            const auto key = static_cast<std::uint8_t>(slot & 0x7F);
            const Note note { tick, tick + gate, key };
            if (m_program[channel] != lane.lastProgram)
                addProgram(lane, m_program[channel]);
            if (m_merged) {
                addToRuns(lane, note);
                return;
            }
            lane.notes.push_back(note);
            if (++m_stored > m_mostNotes)
                mergeAll();
        }

        [[gnu::noinline]] static void addProgram(Lane &lane, std::uint8_t program)
        {
            lane.lastProgram = program;
            if (lane.programs.size() < mostPrograms
                && std::find(lane.programs.begin(), lane.programs.end(), program)
                    == lane.programs.end())
                lane.programs.push_back(program);
        }

        void mergeAll()
        {
            m_merged = true;
            for (Lane &lane : lanes) {
                for (const Note &note : lane.notes)
                    addToRuns(lane, note);
                std::vector<Note>().swap(lane.notes);
            }
        }

        // A lane's notes come in the order of their starts: each joins the last run, as most
        // do, or begins one.
        [[gnu::always_inline]] static void addToRuns(Lane &lane, const Note &note)
        {
            if (!lane.runs.empty() && note.start <= lane.runs.back().end + lane.gap) {
                Run &run = lane.runs.back();
                run.end = std::max(run.end, note.end);
                run.low = std::min(run.low, note.key);
                run.high = std::max(run.high, note.key);
                ++run.notes;
                return;
            }
            beginRun(lane, note);
        }

        // Out of line, as the next: rare, and kept out of the walk's loop.
        [[gnu::noinline]] static void beginRun(Lane &lane, const Note &note)
        {
            lane.runs.push_back(Run { note.start, note.end, note.key, note.key, 1 });
            while (lane.runs.size() > mostRuns) {
                lane.gap = std::max<std::uint64_t>(1, lane.gap * 2);
                mergeRuns(lane);
            }
        }

        static void mergeRuns(Lane &lane)
        {
            std::size_t kept = 0;
            for (std::size_t index = 1; index < lane.runs.size(); ++index) {
                Run &last = lane.runs[kept];
                const Run &next = lane.runs[index];
                if (next.start <= last.end + lane.gap) {
                    last.end = std::max(last.end, next.end);
                    last.low = std::min(last.low, next.low);
                    last.high = std::max(last.high, next.high);
                    last.notes += next.notes;
                } else {
                    lane.runs[++kept] = next;
                }
            }
            lane.runs.resize(kept + 1);
        }

        // A program or bank of a voice, as the play sends them, or a tempo change.
        void setting(const MldEvent &event, std::uint64_t tick)
        {
            using Kind = MidiChannels::VoiceSetting::Kind;
            if (event.status == mld::bankStatus || event.status == mld::programStatus) {
                if (m_track > midi::tracksWithChannels)
                    return; // left out (see leftOut)
                if (const auto voice = MidiChannels::voiceSetting(event, m_banks)) {
                    if (voice->kind == Kind::Bank)
                        m_banks[voice->channel] = static_cast<std::uint8_t>(voice->value);
                    else
                        m_program[voice->channel] = static_cast<std::uint8_t>(voice->value);
                }
            } else if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus
                && timebaseOf(event.status) && event.data != 0) {
                if (tempos.empty() || tempos.back().tempo != event.data
                    || tempos.back().tick != tick)
                    tempos.push_back(Tempo { tick, event.data });
            }
        }

        static constexpr std::size_t mostPrograms = 4;

        const MemoryStream &m_melody;
        std::uint16_t m_noteExtension;
        std::size_t m_mostNotes;
        std::vector<Mark> &m_marks;
        std::size_t m_stored = 0;
        bool m_merged = false;
        unsigned m_track = 0;
        std::uint64_t m_lastTick = 0;
        MidiChannels::Banks m_banks {};
        std::array<std::uint8_t, midi::channels> m_program {};
        // By track: channel x 128 + key of a note, by its octave bits and second byte.
        std::array<MidiChannels::NoteSlots, midi::tracksWithChannels> m_slots {};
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
    // The picture's notes, programs and tempo changes come from the report's own walk.
    // The report and its seams, in the walk that --list makes, then a sweep of the tracks.
    const SeamReport checked = reportLoopsWithSeams(melody, loopCounts);
    const LoopReport &report = checked.report;
    MelodyPicture picture;
    picture.end = report.end;
    picture.inTicks = !report.timing.lengthSeconds;
    const double length = picture.inTicks ? static_cast<double>(report.timing.lengthTick)
                                          : *report.timing.lengthSeconds;
    PictureTime time(checked.clock, picture.inTicks, length);

    // The warnings and the seam check's findings, as --list gives them. Their places: most
    // name a row of the report; those on FF DC events are found in the sweep.
    std::vector<Mark> marks;
    std::size_t markable = report.warnings.size();
    for (const LoopWarning &warning : report.warnings) {
        if (marks.size() < mostMarks)
            marks.push_back(Mark { warning.track, warning.offset, warning.message, std::nullopt });
    }
    const std::vector<SeamFinding> findings = seamFindings(report, checked.seams);
    markable += findings.size();
    for (const SeamFinding &finding : findings) {
        if (marks.size() < mostMarks)
            marks.push_back(Mark { finding.track, finding.offset, finding.text, std::nullopt });
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) {
        return a.track != b.track ? a.track < b.track : a.offset < b.offset;
    });
    for (Mark &mark : marks) {
        const auto row = std::lower_bound(report.rows.begin(), report.rows.end(), mark,
            [](const LoopRow &each, const Mark &value) {
                return each.track != value.track ? each.track < value.track
                                                 : each.offset < value.offset;
            });
        if (row != report.rows.end() && row->track == mark.track && row->offset == mark.offset)
            mark.tick = row->tick;
    }
    PictureSweep walk(melody, report.noteExtension, options.mostNotes, marks);
    for (std::size_t index = 0; index < checked.places.size(); ++index) {
        const auto &[eventsStart, runningEnd] = checked.places[index];
        walk.sweep(static_cast<unsigned>(index + 1), eventsStart, runningEnd);
    }
    walk.finish();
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
        // A lane's notes and runs come in the order of their starts, not of their ends.
        std::uint64_t lastEnd = 0;
        for (const Note &note : lane.notes)
            lastEnd = std::max(lastEnd, note.end);
        for (const Run &run : lane.runs)
            lastEnd = std::max(lastEnd, run.end);
        axisEnd = std::max(axisEnd, time.at(lastEnd));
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
    if (walk.merged())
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
        if (x(at) + 48 <= width) // a label that would run off the picture is left out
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
        const double at = time.at(tempo.tick);
        out.raw("<path d=\"M" + svg::number(x(at), 1) + " " + svg::number(tempoY - 5, 1)
            + "l4 8h-8z\" fill=\"#555\" data-start=\"" + svg::number(at, digits)
            + "\" data-tempo=\"" + std::to_string(tempo.tempo) + "\"/>\n");
        if (x(at) - lastLabel > 50) {
            out.text(x(at) + 6, tempoY + 4, std::to_string(tempo.tempo), "font-size:11px");
            lastLabel = x(at);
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
            const double start = time.at(note.start);
            const double end = time.at(note.end);
            out.raw("<rect class=\"n\" x=\"" + svg::number(x(start), 1) + "\" y=\""
                + svg::number(keyTop(note.key), 1) + "\" width=\""
                + svg::number(std::max(1.0, x(end) - x(start)), 1) + "\" height=\""
                + svg::number(keyHeight, 1) + "\" data-channel=\"" + std::to_string(channel + 1)
                + "\" data-key=\"" + std::to_string(note.key) + "\" data-start=\""
                + svg::number(start, digits) + "\" data-end=\"" + svg::number(end, digits)
                + "\"/>\n");
        }
        for (const Run &run : lane.runs) {
            const double start = time.at(run.start);
            const double end = time.at(run.end);
            const double left = x(start);
            const double runTop = keyTop(run.high);
            out.raw("<rect class=\"r\" x=\"" + svg::number(left, 1) + "\" y=\""
                + svg::number(runTop, 1) + "\" width=\""
                + svg::number(std::max(1.0, x(end) - left), 1) + "\" height=\""
                + svg::number(keyTop(run.low) + keyHeight - runTop, 1) + "\" data-channel=\""
                + std::to_string(channel + 1) + "\" data-low=\"" + std::to_string(run.low)
                + "\" data-high=\"" + std::to_string(run.high) + "\" data-notes=\""
                + std::to_string(run.notes) + "\" data-start=\"" + svg::number(start, digits)
                + "\" data-end=\"" + svg::number(end, digits) + "\"/>\n");
        }
        out.raw("</g>\n");
    }
    out.raw("</g>\n");

    // Each warning where it happens, its text shown on hover; and where the walk stopped.
    out.raw("<g class=\"warnings\">\n");
    for (const Mark &mark : marks) {
        if (!mark.tick)
            continue; // after the walk's stop
        const double at = x(time.at(*mark.tick));
        out.raw("<g class=\"warning\" data-track=\"" + std::to_string(mark.track)
            + "\" data-offset=\"" + std::to_string(mark.offset) + "\"><title>"
            + svg::escaped("track " + std::to_string(mark.track) + ", offset "
                + hexText(mark.offset) + ": " + mark.message)
            + "</title>");
        out.line(at, lanesTop - 4, at, lanesBottom, "stroke:#c62828;stroke-width:1;opacity:.6");
        out.raw("<path class=\"warn\" d=\"M" + svg::number(at, 1) + " "
            + svg::number(lanesTop - 4, 1) + "l-6 -10h12z\"/></g>\n");
    }
    if (markable > marks.size())
        out.text(plotRight - 300, height - 12,
            std::to_string(markable - marks.size()) + " more warnings are not marked", "fill:#666");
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
