#include "SeamCheck.h"

#include "LoopNumbering.h"
#include "LoopReportTime.h"
#include "LoopReporter.h"
#include "MidiChannels.h"
#include "MidiMapping.h"
#include "SoundEnd.h"
#include "TrackSweep.h"

#include <algorithm>
#include <array>

namespace tolvane::sound {

namespace {

    constexpr unsigned steeringTrack = 1;
    constexpr unsigned keys = 128;
    constexpr std::int32_t notSet = -1;

    // A channel's settings, as the play sends them; notSet before the first.
    enum Setting : unsigned { Program, Volume, Pan, Bend, BendRange, Modulation, settingCount };
    struct ChannelState {
        std::array<std::int32_t, settingCount> values;
        // Volume and pan: last set by track 1's master setting, not by the voice's own.
        bool volumeByMaster = false;
        bool panByMaster = false;
    };
    using Channels = std::array<ChannelState, midi::channels>;
    constexpr std::uint8_t allSettings = (1u << settingCount) - 1;

    Setting settingOf(const MidiChannels::VoiceSetting &setting)
    {
        using Kind = MidiChannels::VoiceSetting::Kind;
        switch (setting.kind) {
        case Kind::Program:
            return Program;
        case Kind::Bend:
            return Bend;
        case Kind::BendRange:
            return BendRange;
        case Kind::Controller:
        case Kind::Bank:
            break;
        }
        if (setting.controller == midi::channelVolume)
            return Volume;
        return setting.controller == midi::pan ? Pan : Modulation;
    }

    // The loops that the play jumps back from, step by step, as the play's own stepper takes them:
    // until the play ends, goes back for ever, or every loop that could jump has.
    std::vector<bool> jumpingLoops(const LoopReport &report)
    {
        std::vector<bool> jumps(report.loops.size(), false);
        std::size_t left = 0;
        for (const LoopSpan &loop : report.loops) {
            const LoopRow &start = report.rows[loop.startRow];
            const LoopRow &end = report.rows[loop.endRow];
            if (start.track == steeringTrack && end.track == steeringTrack && !start.afterTrackEnd
                && !end.afterTrackEnd && start.tick != end.tick)
                ++left;
        }
        PlayStepper stepper(report);
        while (left > 0) {
            const PlayStep step = stepper.next();
            if (step.kind == PlayStepKind::Jump || step.kind == PlayStepKind::Forever) {
                if (!jumps[step.loop]) {
                    jumps[step.loop] = true;
                    --left;
                }
            }
            if (step.kind != PlayStepKind::Start && step.kind != PlayStepKind::Jump
                && step.kind != PlayStepKind::Pass)
                break;
        }
        return jumps;
    }

    // A loop point of track 1 where a jumping loop starts or ends.
    struct LoopEdge {
        std::uint32_t offset;
        std::size_t loop;
        bool isStart;
    };

    // What of track 1 the other tracks meet at its tick, in track 1's order: a jumping loop's
    // start or end, or a master setting. At one tick, track 1's events come first.
    struct Mark {
        enum class Kind : std::uint8_t { Start, End, Master };
        Kind kind;
        std::uint64_t tick;
        std::size_t loop; // Start, End
        Setting which; // Master: Volume or Pan
        std::uint8_t level; // Master
    };

    // A loop whose start has been passed and whose end not yet.
    struct OpenLoop {
        std::size_t loop;
        std::uint64_t order; // the play's place of its start
        Channels start;
        // By channel, a bit per Setting: not yet set again in the body, nor heard.
        std::array<std::uint8_t, midi::channels> undecided;
        // Heard in the body before the body set it: a note of the channel came first.
        std::array<std::uint8_t, midi::channels> heard;
    };

    // A note that sounds, by slot: where its gate ends, where it began, and its place in the
    // play; an end of 0 where none sounds.
    struct Sounding {
        std::uint64_t endTick = 0;
        std::uint64_t onTick = 0;
        std::uint64_t order = 0;
    };

    // The tracks one at a time: a channel is set by its own track's events and track 1's
    // master settings only, so each track is read on its own, in a loop of its own, meeting
    // track 1's loop points and master settings at their ticks.
    class SeamSweep {
    public:
        SeamSweep(const MemoryStream &melody, const LoopReport &report, unsigned channelCount)
            : m_melody(melody)
            , m_report(report)
            , m_channelCount(channelCount)
        {
            for (ChannelState &state : m_channels)
                state.values.fill(notSet);
            // The play's start: each channel at its start volume.
            for (unsigned channel = 0; channel < m_channelCount; ++channel)
                m_channels[channel].values[Volume] = MidiChannels::startVolume;
            for (unsigned track = 0; track < midi::tracksWithChannels; ++track) {
                for (unsigned index = 0; index < m_slots[track].size(); ++index)
                    m_slots[track][index]
                        = MidiChannels::noteSlot(track + 1, static_cast<std::uint8_t>(index & 0xFF),
                            static_cast<std::uint8_t>(index >> 8));
            }
            m_sounding.resize(midi::channels * keys);
        }

        LoopSeams run(const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places,
            const std::vector<bool> &jumps)
        {
            LoopSeams seams(m_report.loops.size());
            m_seams = &seams;
            for (std::size_t i = 0; i < jumps.size(); ++i) {
                if (!jumps[i])
                    continue;
                const LoopSpan &loop = m_report.loops[i];
                m_edges.push_back(LoopEdge { m_report.rows[loop.startRow].offset, i, true });
                m_edges.push_back(LoopEdge { m_report.rows[loop.endRow].offset, i, false });
            }
            if (m_edges.empty() || places.empty())
                return seams;
            // Track 1's events come in file order, and so do its loop points.
            std::sort(m_edges.begin(), m_edges.end(),
                [](const LoopEdge &a, const LoopEdge &b) { return a.offset < b.offset; });
            const std::size_t trackCount
                = std::min<std::size_t>(places.size(), midi::tracksWithChannels);
            for (std::size_t i = 0; i < trackCount; ++i) {
                m_open.clear();
                const auto track = static_cast<unsigned>(i + 1);
                if (track == steeringTrack)
                    sweepFirst(places[i].first, places[i].second);
                else
                    sweepOther(track, places[i].first, places[i].second);
            }
            return seams;
        }

    private:
        // Track 1, up to its last loop point that counts: the marks for the other tracks too.
        void sweepFirst(std::uint64_t position, std::uint32_t runningEnd)
        {
            const unsigned track = steeringTrack;
            TrackTicks ticks;
            MldEvent event {};
            event.track = track;
            const std::uint64_t quickEnd = quickEndOf(m_melody, runningEnd);
            // Whole words: a byte stored and a word read back from it waits for the store.
            unsigned second = 0, extension = 0, gate = 0;
            std::size_t nextEdge = 0;
            while (nextEdge < m_edges.size()) {
                // A note is never a loop point.
                if (quickNote(m_melody.data(), quickEnd, m_report.noteExtension, position, ticks,
                        second, extension, gate)) {
                    ++m_order;
                    strike(track, second, extension, gate, ticks.tick);
                    continue;
                }
                if (!readNext(m_melody, m_report.noteExtension, runningEnd, position, ticks, event))
                    break;
                const std::uint64_t tick = ticks.tick;
                ++m_order;
                if (m_edges[nextEdge].offset == event.offset) {
                    const LoopEdge &edge = m_edges[nextEdge++];
                    if (edge.isStart) {
                        open(edge.loop);
                        m_marks.push_back(Mark { Mark::Kind::Start, tick, edge.loop, Volume, 0 });
                    } else if (close(edge.loop, tick, track)) {
                        m_marks.push_back(Mark { Mark::Kind::End, tick, edge.loop, Volume, 0 });
                    }
                    continue;
                }
                if (event.form == EventForm::Note) {
                    strike(track, event.second, event.extension, event.status, tick);
                    continue;
                }
                const MldEvent setting = event; // its own copy: `event` stays in registers
                if (leftOut(setting) != LeftOut::Nothing || playVoice(setting)
                    || setting.form != EventForm::ShortExtended)
                    continue;
                if (const auto master = MidiChannels::masterSetting(setting.status, setting.data)) {
                    const Setting which = master->controller == midi::channelVolume ? Volume : Pan;
                    setMaster(which, master->level, track);
                    m_marks.push_back(Mark { Mark::Kind::Master, tick, 0, which, master->level });
                }
            }
        }

        // Tracks 2 to 4: each event after the marks of its tick and before, until every mark
        // is met; a track that ends first meets the rest after its end.
        void sweepOther(unsigned track, std::uint64_t position, std::uint32_t runningEnd)
        {
            TrackTicks ticks;
            MldEvent event {};
            event.track = track;
            const std::uint64_t quickEnd = quickEndOf(m_melody, runningEnd);
            // Whole words: a byte stored and a word read back from it waits for the store.
            unsigned second = 0, extension = 0, gate = 0;
            std::size_t nextMark = 0;
            while (nextMark < m_marks.size()) {
                if (quickNote(m_melody.data(), quickEnd, m_report.noteExtension, position, ticks,
                        second, extension, gate)) {
                    while (nextMark < m_marks.size() && m_marks[nextMark].tick <= ticks.tick)
                        meet(m_marks[nextMark++], track);
                    ++m_order;
                    strike(track, second, extension, gate, ticks.tick);
                    continue;
                }
                if (!readNext(m_melody, m_report.noteExtension, runningEnd, position, ticks, event))
                    break;
                const std::uint64_t tick = ticks.tick;
                while (nextMark < m_marks.size() && m_marks[nextMark].tick <= tick)
                    meet(m_marks[nextMark++], track);
                ++m_order;
                if (event.form == EventForm::Note) {
                    strike(track, event.second, event.extension, event.status, tick);
                    continue;
                }
                const MldEvent setting = event; // its own copy: `event` stays in registers
                if (leftOut(setting) == LeftOut::Nothing)
                    playVoice(setting);
            }
            while (nextMark < m_marks.size())
                meet(m_marks[nextMark++], track);
        }

        void meet(const Mark &mark, unsigned track)
        {
            ++m_order;
            switch (mark.kind) {
            case Mark::Kind::Start:
                open(mark.loop);
                return;
            case Mark::Kind::End:
                close(mark.loop, mark.tick, track);
                return;
            case Mark::Kind::Master:
                setMaster(mark.which, mark.level, track);
                return;
            }
        }

        // A voice's setting, carried; false for any other event that is not a note.
        bool playVoice(const MldEvent &event)
        {
            if (event.form != EventForm::ShortExtended)
                return false;
            const auto setting = MidiChannels::voiceSetting(event, m_banks);
            if (!setting)
                return false;
            if (setting->kind == MidiChannels::VoiceSetting::Kind::Bank) {
                // FIXME: a bank left otherwise at the jump makes the body's own FF E0 send
                // another program on the second pass; only the program sent is compared.
                m_banks[setting->channel] = static_cast<std::uint8_t>(setting->value);
                return true;
            }
            const Setting which = settingOf(*setting);
            ChannelState &state = m_channels[setting->channel];
            state.values[which] = setting->value;
            if (which == Volume)
                state.volumeByMaster = false;
            if (which == Pan)
                state.panByMaster = false;
            setAgain(setting->channel, which);
            return true;
        }

        // Track 1's master setting, on the channels of `track`.
        void setMaster(Setting which, std::uint8_t level, unsigned track)
        {
            const unsigned first = (track - 1) * midi::voicesPerTrack;
            for (unsigned channel = first;
                 channel < first + midi::voicesPerTrack && channel < m_channelCount; ++channel) {
                ChannelState &state = m_channels[channel];
                state.values[which] = level;
                (which == Volume ? state.volumeByMaster : state.panByMaster) = true;
                setAgain(channel, which);
            }
        }

        void setAgain(unsigned channel, Setting which)
        {
            for (OpenLoop &loop : m_open)
                loop.undecided[channel] &= static_cast<std::uint8_t>(~(1u << which));
        }

        // A note, by its second byte, its first further byte and its gate; one left out (see
        // leftOut) has no slot.
        void strike(
            unsigned track, unsigned second, unsigned extension, unsigned gate, std::uint64_t tick)
        {
            const std::uint16_t slot = m_slots[track - 1][(extension & 3u) << 8 | second];
            if (slot == MidiChannels::noSlot)
                return;
            const unsigned channel = slot / keys;
            if (m_undecided[channel]) {
                for (OpenLoop &loop : m_open) {
                    loop.heard[channel] |= loop.undecided[channel];
                    loop.undecided[channel] = 0;
                }
                m_undecided[channel] = false;
            }
            Sounding &note = m_sounding[slot];
            if (note.endTick <= tick) {
                // Struck afresh; a key that still sounds sounds on to the new gate's end.
                note.onTick = tick;
                note.order = m_order;
            }
            note.endTick = tick + gate;
        }

        void open(std::size_t loop)
        {
            OpenLoop opened { loop, m_order, m_channels, {}, {} };
            opened.undecided.fill(allSettings);
            m_open.push_back(opened);
            m_undecided.fill(true);
        }

        // The loop's seam on the channels of `track`; false when its start was not passed
        // before its end (the play stops there).
        bool close(std::size_t loop, std::uint64_t tick, unsigned track)
        {
            const auto found = std::find_if(m_open.begin(), m_open.end(),
                [&](const OpenLoop &each) { return each.loop == loop; });
            if (found == m_open.end())
                return false;
            std::optional<LoopSeam> &seam = (*m_seams)[loop];
            if (!seam)
                seam.emplace();
            const unsigned first = (track - 1) * midi::voicesPerTrack;
            const unsigned last = std::min(first + midi::voicesPerTrack, m_channelCount);
            for (unsigned channel = first; channel < last; ++channel) {
                const ChannelState &before = found->start[channel];
                const ChannelState &after = m_channels[channel];
                for (unsigned which = 0; which < settingCount; ++which) {
                    const std::int32_t from = before.values[which];
                    const std::int32_t to = after.values[which];
                    if (!(found->heard[channel] & (1u << which)) || from == to)
                        continue;
                    seam->differs.push_back(SeamDifference { channel, publicSetting(which, after),
                        from == notSet ? std::nullopt : std::optional<int>(from), to });
                }
            }
            for (std::size_t slot = first * keys; slot < last * keys; ++slot) {
                Sounding &note = m_sounding[slot];
                if (note.endTick <= tick)
                    continue; // ended before the loop points of its tick
                seam->held.push_back(HeldNote { static_cast<unsigned>(slot / keys),
                    static_cast<std::uint8_t>(slot % keys), note.onTick, note.endTick - tick });
                // The jump ends every note. One struck in the body is struck again on the last
                // pass, which goes on past the end; one struck before the start is not, and
                // sounds no longer.
                if (note.order < found->order)
                    note.endTick = 0;
            }
            m_open.erase(found);
            return true;
        }

        static SeamSetting publicSetting(unsigned which, const ChannelState &end)
        {
            switch (which) {
            case Program:
                return SeamSetting::Program;
            case Volume:
                return end.volumeByMaster ? SeamSetting::MasterVolume : SeamSetting::Volume;
            case Pan:
                return end.panByMaster ? SeamSetting::MasterPan : SeamSetting::Pan;
            case Bend:
                return SeamSetting::Bend;
            case BendRange:
                return SeamSetting::BendRange;
            default:
                return SeamSetting::Modulation;
            }
        }

        const MemoryStream &m_melody;
        const LoopReport &m_report;
        unsigned m_channelCount;
        Channels m_channels;
        MidiChannels::Banks m_banks {};
        // Each track's note slots, by its octave bits and second byte, as the play's.
        std::array<MidiChannels::NoteSlots, midi::tracksWithChannels> m_slots {};
        std::vector<Sounding> m_sounding;
        std::vector<LoopEdge> m_edges;
        std::vector<Mark> m_marks;
        std::vector<OpenLoop> m_open;
        // By channel: an open loop may still wait for the channel's first note in its body.
        std::array<bool, midi::channels> m_undecided {};
        std::uint64_t m_order = 0;
        LoopSeams *m_seams = nullptr;
    };

    // The seam check's tracks seen in the report's walk. A type of this file only, so that the
    // walk is too, and the compiler builds it into its one caller (see LoopReport.cpp).
    struct TracksAlongside : SeamTracks { };

    // The report's walk, handing every event to its strikes with the tick it counted for it. Its
    // notes' first further bytes are read only for a melody that has them (`extended`): most
    // have none, and their walk is the quicker without the look.
    template <bool extended> class ReportWithStrikes : public LoopReporter {
    public:
        static constexpr bool readsNoteExtension = extended; // the octave bits key a note

        using LoopReporter::LoopReporter;
        void trackStart(unsigned track)
        {
            LoopReporter::trackStart(track);
            m_strikes.trackStart(track);
        }
        void event(const MldEvent &event)
        {
            LoopReporter::event(event);
            m_strikes.event<extended>(event, tick());
        }
        const LastStrikes &strikes() const { return m_strikes; }

    private:
        LastStrikes m_strikes;
    };

    // The note extension alone, from the header: a walk that reads no tracks.
    struct NoteExtensionReader : MldVisitor {
        static constexpr bool readsTracks = false;
        std::uint16_t value = 0;
        void noteExtension(std::uint16_t extension) { value = extension; }
    };

    template <bool extended>
    SeamReport reportWithStrikes(
        MemoryStream &melody, const LoopCountTable &loopCounts, LastStrikes &strikes)
    {
        ReportWithStrikes<extended> reporter(loopCounts);
        TracksAlongside tracks;
        VisitorPair<ReportWithStrikes<extended>, TracksAlongside> both(reporter, tracks);
        melody.seek(0);
        TimedReport timed = reporter.timedReport(readMelody(melody, both));
        strikes = reporter.strikes();
        SeamReport result { std::move(timed.report), {}, std::move(timed.clock), tracks.places() };
        result.seams = checkSeams(melody, result.report, result.places);
        return result;
    }

} // namespace

const char *seamSettingName(SeamSetting setting)
{
    switch (setting) {
    case SeamSetting::Program:
        return "program";
    case SeamSetting::Volume:
        return "volume";
    case SeamSetting::Pan:
        return "pan";
    case SeamSetting::Bend:
        return "bend";
    case SeamSetting::BendRange:
        return "bendRange";
    case SeamSetting::Modulation:
        return "modulation";
    case SeamSetting::MasterVolume:
        return "masterVolume";
    case SeamSetting::MasterPan:
        return "masterPan";
    }
    return "";
}

LoopSeams checkSeams(const MemoryStream &melody, const LoopReport &report,
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places)
{
    if (!report.end.complete())
        return LoopSeams(report.loops.size());
    const unsigned channelCount
        = std::min(report.trackCount.value_or(0), midi::tracksWithChannels) * midi::voicesPerTrack;
    SeamSweep sweep(melody, report, channelCount);
    return sweep.run(places, jumpingLoops(report));
}

SeamReport reportLoopsWithSeams(MemoryStream &melody, const LoopCountTable &loopCounts)
{
    TracksAlongside tracks;
    TimedReport timed = reportLoopsTimed(melody, loopCounts, tracks);
    SeamReport result { std::move(timed.report), {}, std::move(timed.clock), tracks.places() };
    result.seams = checkSeams(melody, result.report, result.places);
    return result;
}

SeamReport reportLoopsWithSeams(
    MemoryStream &melody, const LoopCountTable &loopCounts, LastStrikes &strikes)
{
    NoteExtensionReader header;
    melody.seek(0);
    readMelody(melody, header);
    return header.value > 0 ? reportWithStrikes<true>(melody, loopCounts, strikes)
                            : reportWithStrikes<false>(melody, loopCounts, strikes);
}

namespace {

    // How the findings name a setting: "program", "pitch bend", "master volume".
    const char *settingWords(SeamSetting setting)
    {
        switch (setting) {
        case SeamSetting::Bend:
            return "pitch bend";
        case SeamSetting::BendRange:
            return "bend range";
        case SeamSetting::MasterVolume:
            return "master volume";
        case SeamSetting::MasterPan:
            return "master pan";
        default:
            return seamSettingName(setting);
        }
    }

} // namespace

std::vector<SeamFinding> seamFindings(const LoopReport &report, const LoopSeams &seams)
{
    std::vector<SeamFinding> findings;
    for (std::size_t i = 0; i < seams.size() && i < report.loops.size(); ++i) {
        if (!seams[i])
            continue;
        const LoopRow &end = report.rows[report.loops[i].endRow];
        const std::string loop = "loop " + std::to_string(i) + " (id "
            + std::to_string(loopIdOf(end.loopByte)) + "): ";
        for (const SeamDifference &difference : seams[i]->differs) {
            findings.push_back(SeamFinding { i, end.track, end.offset,
                loop + "channel " + std::to_string(difference.channel + 1) + " comes back with "
                    + settingWords(difference.what) + " " + std::to_string(difference.end)
                    + ", not "
                    + (difference.start
                            ? std::to_string(*difference.start)
                            : std::string("the player's own (the play sets none before the loop)"))
                    + ": its second pass sounds otherwise than its first" });
        }
        // The jump of a loop for ever ends every note; one of a loop that ends lets it ring on.
        const char *const heard = report.loops[i].passes
            ? ": it rings on over the start of the next pass"
            : ": the jump cuts it short";
        for (const HeldNote &note : seams[i]->held) {
            findings.push_back(SeamFinding { i, end.track, end.offset,
                loop + "channel " + std::to_string(note.channel + 1) + ", key "
                    + std::to_string(note.key) + " (from tick " + std::to_string(note.tick)
                    + ") still sounds at the jump, " + std::to_string(note.remainingTicks)
                    + (note.remainingTicks == 1 ? " tick" : " ticks") + " before its gate ends"
                    + heard });
        }
    }
    return findings;
}

bool anySeamFinding(const LoopSeams &seams)
{
    return std::any_of(seams.begin(), seams.end(),
        [](const std::optional<LoopSeam> &seam) { return seam && !seam->clean(); });
}

} // namespace tolvane::sound
