#include "SeamCheck.h"

#include "LoopReportTime.h"
#include "MidiChannels.h"
#include "MidiMapping.h"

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

    // The loops that the play jumps back from, as the play's own stepper turns them: until
    // the play ends, goes back for ever, or every loop that could jump has.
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
            const PlayTurn turn = stepper.next();
            if (turn.kind == PlayTurnKind::Jump || turn.kind == PlayTurnKind::Forever) {
                if (!jumps[turn.loop]) {
                    jumps[turn.loop] = true;
                    --left;
                }
            }
            if (turn.kind != PlayTurnKind::Start && turn.kind != PlayTurnKind::Jump
                && turn.kind != PlayTurnKind::Pass)
                break;
        }
        return jumps;
    }

    // A track's place: its next event, with its tick, read ahead as the play reads it.
    struct Cursor {
        unsigned track = 0;
        std::uint64_t position = 0;
        std::uint32_t runningEnd = 0;
        TrackTicks ticks;
        MldEvent event {};
        bool live = false;
    };

    // A loop point of track 1 where a jumping loop starts or ends.
    struct LoopEdge {
        std::uint32_t offset;
        std::size_t loop;
        bool isStart;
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
            for (std::size_t i = 0; i < jumps.size(); ++i) {
                if (!jumps[i])
                    continue;
                const LoopSpan &loop = m_report.loops[i];
                m_edges.push_back(LoopEdge { m_report.rows[loop.startRow].offset, i, true });
                m_edges.push_back(LoopEdge { m_report.rows[loop.endRow].offset, i, false });
            }
            if (m_edges.empty())
                return seams;
            // Track 1's events come in file order, and so do its loop points.
            std::sort(m_edges.begin(), m_edges.end(),
                [](const LoopEdge &a, const LoopEdge &b) { return a.offset < b.offset; });

            const std::size_t trackCount
                = std::min<std::size_t>(places.size(), midi::tracksWithChannels);
            for (std::size_t i = 0; i < trackCount; ++i) {
                Cursor cursor;
                cursor.track = static_cast<unsigned>(i + 1);
                cursor.position = places[i].first;
                cursor.runningEnd = places[i].second;
                cursor.live = true;
                advance(cursor);
                m_cursors.push_back(cursor);
            }
            m_seams = &seams;
            while (m_nextEdge < m_edges.size()) {
                Cursor *cursor = earliest();
                if (!cursor)
                    break; // every track ended before the loop points: the report knew no less
                play(*cursor);
                advance(*cursor);
            }
            return seams;
        }

    private:
        void advance(Cursor &cursor)
        {
            if (!cursor.live)
                return;
            cursor.event.track = cursor.track;
            if (cursor.position >= cursor.runningEnd
                || !readEventAt(m_melody.data(), m_melody.size(), m_report.noteExtension,
                    cursor.position, cursor.event)) {
                cursor.live = false;
                return;
            }
            const MldEvent &event = cursor.event;
            const bool shortEvent = event.form == EventForm::ShortExtended;
            cursor.ticks.pass(
                event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
            // Players read no further than the end-of-track event.
            cursor.live = !(shortEvent && event.status == mld::endOfTrackStatus);
        }

        // The next event in the play's order: the lowest tick, the lower track at one tick.
        Cursor *earliest()
        {
            Cursor *first = nullptr;
            for (Cursor &cursor : m_cursors) {
                if (cursor.live && (!first || cursor.ticks.tick < first->ticks.tick))
                    first = &cursor;
            }
            return first;
        }

        void play(const Cursor &cursor)
        {
            const MldEvent &event = cursor.event;
            const std::uint64_t tick = cursor.ticks.tick;
            ++m_order;
            if (cursor.track == steeringTrack && m_nextEdge < m_edges.size()
                && m_edges[m_nextEdge].offset == event.offset) {
                const LoopEdge &edge = m_edges[m_nextEdge++];
                if (edge.isStart)
                    open(edge.loop);
                else
                    close(edge.loop, tick);
                return;
            }
            if (leftOut(event) != LeftOut::Nothing)
                return;
            if (event.form == EventForm::Note) {
                strike(cursor.track, event, tick);
                return;
            }
            if (event.form != EventForm::ShortExtended)
                return;
            if (const auto setting = MidiChannels::voiceSetting(event, m_banks)) {
                if (setting->kind == MidiChannels::VoiceSetting::Kind::Bank) {
                    // FIXME: a bank left otherwise at the jump makes the body's own FF E0 send
                    // another program on the second pass; only the program sent is compared.
                    m_banks[setting->channel] = static_cast<std::uint8_t>(setting->value);
                    return;
                }
                const Setting which = settingOf(*setting);
                ChannelState &state = m_channels[setting->channel];
                state.values[which] = setting->value;
                if (which == Volume)
                    state.volumeByMaster = false;
                if (which == Pan)
                    state.panByMaster = false;
                setAgain(setting->channel, which);
                return;
            }
            if (const auto master = MidiChannels::masterSetting(event.status, event.data)) {
                const Setting which = master->controller == midi::channelVolume ? Volume : Pan;
                for (unsigned channel = 0; channel < m_channelCount; ++channel) {
                    ChannelState &state = m_channels[channel];
                    state.values[which] = master->level;
                    (which == Volume ? state.volumeByMaster : state.panByMaster) = true;
                    setAgain(channel, which);
                }
            }
        }

        void setAgain(unsigned channel, Setting which)
        {
            for (OpenLoop &loop : m_open)
                loop.undecided[channel] &= static_cast<std::uint8_t>(~(1u << which));
        }

        void strike(unsigned track, const MldEvent &event, std::uint64_t tick)
        {
            const std::uint16_t slot
                = m_slots[track - 1][(event.extension & 3u) << 8 | event.second];
            if (slot == MidiChannels::noSlot)
                return;
            const unsigned channel = slot / keys;
            for (OpenLoop &loop : m_open) {
                loop.heard[channel] |= loop.undecided[channel];
                loop.undecided[channel] = 0;
            }
            Sounding &note = m_sounding[slot];
            if (note.endTick <= tick) {
                // Struck afresh; a key that still sounds sounds on to the new gate's end.
                note.onTick = tick;
                note.order = m_order;
            }
            note.endTick = tick + event.status; // the gate time
        }

        void open(std::size_t loop)
        {
            OpenLoop opened { loop, m_order, m_channels, {}, {} };
            opened.undecided.fill(allSettings);
            m_open.push_back(opened);
        }

        void close(std::size_t loop, std::uint64_t tick)
        {
            const auto found = std::find_if(m_open.begin(), m_open.end(),
                [&](const OpenLoop &each) { return each.loop == loop; });
            if (found == m_open.end())
                return; // its start is never passed before its end: the play stops there
            LoopSeam seam;
            for (unsigned channel = 0; channel < m_channelCount; ++channel) {
                const ChannelState &before = found->start[channel];
                const ChannelState &after = m_channels[channel];
                for (unsigned which = 0; which < settingCount; ++which) {
                    const std::int32_t from = before.values[which];
                    const std::int32_t to = after.values[which];
                    if (!(found->heard[channel] & (1u << which)) || from == to)
                        continue;
                    seam.differs.push_back(SeamDifference { channel, publicSetting(which, after),
                        from == notSet ? std::nullopt : std::optional<int>(from), to });
                }
            }
            for (std::size_t slot = 0; slot < m_sounding.size(); ++slot) {
                Sounding &note = m_sounding[slot];
                if (note.endTick <= tick)
                    continue; // ended before the loop points of its tick
                seam.held.push_back(HeldNote { static_cast<unsigned>(slot / keys),
                    static_cast<std::uint8_t>(slot % keys), note.onTick, note.endTick - tick });
                // The jump ends every note. One struck in the body is struck again on the last
                // pass, which goes on past the end; one struck before the start is not, and
                // sounds no longer.
                if (note.order < found->order)
                    note.endTick = 0;
            }
            (*m_seams)[loop] = std::move(seam);
            m_open.erase(found);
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
        std::array<MidiChannels::NoteSlots, midi::tracksWithChannels> m_slots {};
        std::vector<Sounding> m_sounding;
        std::vector<Cursor> m_cursors;
        std::vector<LoopEdge> m_edges;
        std::size_t m_nextEdge = 0;
        std::vector<OpenLoop> m_open;
        std::uint64_t m_order = 0;
        LoopSeams *m_seams = nullptr;
    };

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

bool anySeamFinding(const LoopSeams &seams)
{
    return std::any_of(seams.begin(), seams.end(),
        [](const std::optional<LoopSeam> &seam) { return seam && !seam->clean(); });
}

} // namespace tolvane::sound
