#pragma once

// The sound of a play's events, one at a time: what each MLD event sends to the MIDI channels
// (see MidiMapping), the settings each channel is known to have, and the notes that sound, each
// with its end. PlaySequence steps the tracks and unrolls the loops; this makes their events
// sound, at the play's time of their tick.

#include "LoopReportTime.h"
#include "MidiMapping.h"
#include "MldReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace tolvane::sound {

enum class SoundEventKind {
    Channel, // a MIDI channel message: `status` and its data bytes (midi::dataBytes)
    Tempo, // the melody's tempo from here on, `tempo` beats per minute: a MIDI file's beats
    LoopStart, // a pass of the loop that plays for ever begins here
    LoopEnd, // a pass of the loop that plays for ever ends here (its notes ended just before)
    Jump, // the play jumps back here to just after a loop's start (the for-ever loop's too)
    End, // the play's sound ends here, with its last note-off or at its end: the last event
};

struct SoundEvent {
    // From the play's start, on the report's clock: the melody's time of the event's tick plus
    // the bodies played again before it. Never less than the event before.
    double seconds = 0.0;
    SoundEventKind kind = SoundEventKind::End;
    std::uint8_t status = 0; // Channel: the status byte, the channel (0 to 15) in its low bits
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    unsigned tempo = 0; // Tempo: 1 to 255 beats per minute (FF Cx's tempo)
    unsigned pass = 0; // LoopStart, LoopEnd: the for-ever loop's pass, from 1
    std::size_t loop = 0; // Jump, LoopStart, LoopEnd: index into LoopReport::loops
    // Every event from a pass's LoopStart up to the next pass's (its LoopEnd, the jump back and
    // what the jump ends included): the for-ever loop's pass, from 1; 0 outside the loop.
    unsigned inPass = 0;
    // In a pass: the time since its LoopStart, summed afresh in each pass (its ticks on the
    // clock, plus the bodies played again inside it), so that every pass gives its events the
    // same times to the bit, whatever the passes before it added up to.
    double passSeconds = 0.0;
};

class PlayClock;

// Where a play's events go, in time order: none is earlier than the one before it. Each is
// in the pass of the clock's tick last timed, at that tick's time in the pass.
struct SoundOut {
    std::vector<SoundEvent> events;
    double lastSeconds = 0.0;
    double lastPassSeconds = 0.0;
    const PlayClock *clock = nullptr;

    void emit(SoundEvent event);
    void channel(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);

private:
    void placeInPass(SoundEvent &event);
};

// The play's time of a tick: its time on the report's clock plus the bodies played again.
class PlayClock {
public:
    explicit PlayClock(const MelodyClock &clock)
        : m_clock(clock)
    {
    }
    // Every tick played is known: the play checks the time of its end first. Keeps the tick's
    // time in the pass of the loop for ever, too.
    double at(std::uint64_t tick);
    double bodies = 0.0;

    // A pass of the loop for ever begins, at its start's tick; its bodies are summed afresh.
    void beginPass(unsigned pass, std::uint64_t startTick);
    // A loop inside the pass jumps back: its body is played again.
    void addPassBody(double seconds);
    unsigned pass() const { return m_pass; } // 0 before the first
    double passSeconds() const { return m_passSeconds; } // of the tick last timed
    // A time in a pass: a tick's time on the clock from the pass's start's, then the bodies
    // played again in the pass, in this order wherever a pass is timed.
    static double inPass(double tickSeconds, double startSeconds, double passBodies)
    {
        return tickSeconds - startSeconds + passBodies;
    }

private:
    const MelodyClock &m_clock;
    MelodyClock::Stretch m_stretch { 0, 0, 0.0, 0.0 }; // of the tick last timed
    unsigned m_pass = 0;
    double m_passStart = 0.0; // the clock's time of the pass's start
    double m_passBodies = 0.0;
    double m_passSeconds = 0.0;
};

class MidiChannels {
    static constexpr std::uint8_t octaveBits = 3;

public:
    // Where each note of a track sounds: its slot, channel x 128 + key, by its octave bits and
    // its second byte; noSlot for a note left out (see leftOut).
    using NoteSlots = std::array<std::uint16_t, (octaveBits + 1) << 8>;
    static constexpr std::uint16_t noSlot = 0xFFFF;
    const NoteSlots &noteSlots(unsigned track) const
    {
        return m_noteSlots[std::min(track, noteSlotTracks) - 1];
    }

    // A voice's FF E0 to FF EA, as what it sets its channel to.
    struct VoiceSetting {
        enum class Kind : std::uint8_t { Controller, Program, Bend, BendRange, Bank };
        Kind kind;
        std::uint8_t channel;
        std::uint8_t controller; // of Controller
        // The controller's value, the program, the bend, the bend range or the bank bits.
        std::int32_t value;
    };
    using Banks = std::array<std::uint8_t, midi::channels>; // each channel's FF E1 bits
    // Nothing for any other event, and for a loop marker. A carried event (see leftOut), so
    // that a voice's names a channel; a program is the General MIDI one of its channel's bank.
    static std::optional<VoiceSetting> voiceSetting(const MldEvent &event, const Banks &banks)
    {
        using Kind = VoiceSetting::Kind;
        if (mld::isMarker(event.status, event.data))
            return std::nullopt;
        const auto channel = static_cast<std::uint8_t>(
            (event.track - 1) * midi::voicesPerTrack + (event.data >> mld::voiceShift));
        const std::uint8_t value = event.data & mld::valueMask;
        const auto twice = static_cast<std::uint8_t>(2 * value);
        switch (event.status) {
        case mld::programStatus:
            return VoiceSetting { Kind::Program, channel, 0, midiProgram(banks[channel], value) };
        case mld::bankStatus:
            return VoiceSetting { Kind::Bank, channel, 0, value }; // for the voice's next FF E0
        case mld::volumeStatus:
            return VoiceSetting { Kind::Controller, channel, midi::channelVolume, twice };
        case mld::panStatus:
            return VoiceSetting { Kind::Controller, channel, midi::pan, twice };
        case mld::pitchBendStatus:
            return VoiceSetting { Kind::Bend, channel, 0,
                static_cast<std::int32_t>(
                    std::min<unsigned>(bendStep * value, midi::largestBend)) };
        case mld::bendRangeStatus:
            return VoiceSetting { Kind::BendRange, channel, 0, value };
        case mld::modulationStatus:
            return VoiceSetting { Kind::Controller, channel, midi::modulationWheel, twice };
        default:
            return std::nullopt;
        }
    }
    // A master setting of track 1 (FF B0, FF B1), as the controller it sets on every channel
    // and its level; nothing for any other status.
    struct MasterSetting {
        std::uint8_t controller;
        std::uint8_t level;
    };
    static std::optional<MasterSetting> masterSetting(std::uint8_t status, std::uint8_t data)
    {
        if (status != mld::masterVolumeStatus && status != mld::masterPanStatus)
            return std::nullopt;
        return MasterSetting { status == mld::masterVolumeStatus ? midi::channelVolume : midi::pan,
            std::min(data, midi::largestValue) };
    }
    // Each channel's volume at the play's start: a voice's level before its first FF E2, 63.
    static constexpr std::uint8_t startVolume = 126;
    // A note's slot, channel x 128 + key, as the play works it out: by its track, its second
    // byte and its octave bits; noSlot for a note left out (see leftOut).
    static std::uint16_t noteSlot(unsigned track, std::uint8_t second, std::uint8_t octave);

    // `channelCount`: 4 for each of the melody's first four tracks.
    MidiChannels(
        PlayClock &time, SoundOut &out, unsigned channelCount, std::uint16_t noteExtension);

    // The play's start: each channel at volume 126 (a voice's level 63).
    void start();
    // The event at `tick`: a note, a voice's setting, a master setting or a tempo.
    // Inline, as far as what the event is: the play asks it of every event, and most are notes.
    // `noteSlots`: those of the event's track. False when it sent nothing; true when it may
    // have sent events.
    bool play(const MldEvent &event, std::uint64_t tick, const NoteSlots &noteSlots)
    {
        if (event.form == EventForm::Note)
            return playNote(event, tick, noteSlots);
        if (event.form != EventForm::ShortExtended || leftOut(event) != LeftOut::Nothing)
            return false;
        if (const std::optional<VoiceSetting> setting = voiceSetting(event, m_bank)) {
            // Inline as far as a setting the channel has: most of a long melody's are.
            if (has(*setting))
                return false;
            set(*setting, tick);
            return true;
        }
        playSetting(event.status, event.data, tick);
        return true;
    }
    // The notes that end at `tick` or before end, before the events at `tick`.
    void expireNotesUntil(std::uint64_t tick);
    // The tick at which the next note ends; the largest tick when none sounds.
    std::uint64_t nextNoteEnd() const { return m_nextEnd; }
    // Every note that sounds ends, at the jump of a loop for ever.
    void endAllNotes(double seconds);
    // The play jumps back from `fromTick` to `toTick` (a loop that ends): every note that
    // sounds goes on through the jump, its gate's ticks left after `fromTick` counted on from
    // `toTick`, as a player's live note-off delay is. The notes ending at `fromTick` end first.
    void carryNotesBack(std::uint64_t fromTick, std::uint64_t toTick);
    // Every note that sounds rings on to its gate's end, at the play's end.
    void endNotesAtTheirGates() { expireNotesUntil(notSounding); }
    // Forgets what each channel is set to, so that every setting is sent again: where a pass of
    // the loop for ever begins, to which a player that loops returns with the loop end's.
    void forgetSettings();

    unsigned tempo() const { return m_tempo; } // 0 before the first
    // The tempo from `seconds` on, sent when it changes.
    void setTempo(unsigned tempo, double seconds);

private:
    // A note's end: its end tick, its note-on's place in the play (so that notes ending at one
    // tick end in the order they began), its channel x 128 + key.
    using Expiry = std::tuple<std::uint64_t, std::uint64_t, unsigned>;
    static constexpr unsigned keys = 128;
    static constexpr unsigned slots = midi::channels * keys;
    // Every track's note slots; the fifth row: every track past the fourth.
    static constexpr unsigned noteSlotTracks = midi::tracksWithChannels + 1;
    static constexpr std::uint64_t notSounding = ~std::uint64_t { 0 };
    static constexpr unsigned bendStep = 256; // FF E4's coarse steps: 32 is the middle, 8192

    // A note: struck, or, when its key sounds already, held on to the new gate's end. Inline
    // as far as a key struck again to the end it has: most notes of a long melody are.
    bool playNote(const MldEvent &event, std::uint64_t tick, const NoteSlots &noteSlots)
    {
        // The event's extension is 0 when the melody's notes have none: octave shift 0.
        const std::uint16_t slot = noteSlots[(event.extension & octaveBits) << 8 | event.second];
        if (slot == noSlot)
            return false; // left out (see leftOut)
        const std::uint64_t endTick = tick + event.status; // the gate time
        if (m_soundsUntil[slot] == endTick)
            return false; // it sounds on as it is
        strike(slot, endTick, tick, event.extension);
        return true;
    }
    void strike(unsigned slot, std::uint64_t endTick, std::uint64_t tick, std::uint8_t extension);
    // The channel is known to be set so already: the setting sends nothing.
    bool has(const VoiceSetting &setting) const
    {
        const Settings &state = m_settings[setting.channel];
        switch (setting.kind) {
        case VoiceSetting::Kind::Controller:
            return state.controllers[setting.controller] == setting.value;
        case VoiceSetting::Kind::Program:
            return state.program == setting.value;
        case VoiceSetting::Kind::Bend:
            return state.bend == setting.value;
        case VoiceSetting::Kind::BendRange:
            return state.bendRange == setting.value;
        case VoiceSetting::Kind::Bank:
            break;
        }
        return false;
    }
    void set(const VoiceSetting &setting, std::uint64_t tick);
    // A short extended event that is carried and is not a voice's setting: a master setting
    // (of the first track: see leftOut), a tempo, or one that shapes the play. Given its fields,
    // not the event, which the play then keeps out of memory.
    void playSetting(std::uint8_t status, std::uint8_t data, std::uint64_t tick);
    bool current(const Expiry &expiry) const;
    void pushExpiry(std::uint64_t endTick, std::uint64_t order, unsigned slot);
    void popExpiry();
    // Ends the notes whose ends come by `untilTick`: each at its end's time, or all at `seconds`.
    void endNotes(std::uint64_t untilTick, std::optional<double> seconds);
    void control(double seconds, unsigned channel, std::uint8_t controller, std::uint8_t value);

    PlayClock &m_time;
    SoundOut &m_out;
    unsigned m_channelCount;
    std::uint16_t m_noteExtension;
    unsigned m_tempo = 0;

    Banks m_bank {}; // FF E1's bits, for FF E0
    // What each channel is known to be set to, so that a setting it has already is not sent
    // again; -1: not known.
    struct Settings {
        std::array<std::int16_t, 128> controllers;
        std::int16_t program;
        std::int32_t bend;
        std::int16_t bendRange;
    };
    std::array<Settings, midi::channels> m_settings {};
    std::array<NoteSlots, noteSlotTracks> m_noteSlots {};
    // The notes that sound, by slot: the tick each ends at (notSounding: none sounds there),
    // and its note-on's place in the play. Two plain rows, so that a key struck again to the end
    // it has costs one load.
    std::array<std::uint64_t, slots> m_soundsUntil {};
    std::array<std::uint64_t, slots> m_soundOrder {};
    // The ends to come, earliest first (a heap); an end whose note has since ended, or been
    // struck again, is passed over when it comes up.
    std::vector<Expiry> m_expiries;
    std::uint64_t m_nextEnd = notSounding; // the heap's first end, read before every event
    std::uint64_t m_noteOrder = 0;
};

} // namespace tolvane::sound
