#pragma once

// What each MLD event becomes in MIDI: notes (voice, pitch, gate, velocity, octave shift),
// the channel events (program, volume, pan, pitch bend and its range, modulation), master
// volume and pan, and tempo. Loop points, FF DC, FF DE and FF DF shape the play itself. All
// else has no MIDI counterpart, or no two readers agree on one: it is left out and counted
// by kind.

#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MldReader.h"

#include <algorithm>
#include <array>

#include <cstdint>
#include <map>
#include <string>

namespace tolvane::sound {

namespace midi {

    constexpr unsigned channels = 16;
    constexpr unsigned voicesPerTrack = 4; // channel = (track - 1) x 4 + voice
    constexpr unsigned tracksWithChannels = channels / voicesPerTrack;
    constexpr unsigned drumChannel = 9; // MIDI channel 10
    constexpr std::uint8_t noteOff = 0x80;
    constexpr std::uint8_t noteOn = 0x90;
    constexpr std::uint8_t controlChange = 0xB0;
    constexpr std::uint8_t programChange = 0xC0;
    constexpr std::uint8_t pitchBend = 0xE0;
    constexpr std::uint8_t modulationWheel = 1;
    constexpr std::uint8_t dataEntry = 6;
    constexpr std::uint8_t channelVolume = 7;
    constexpr std::uint8_t pan = 10;
    constexpr std::uint8_t dataEntryLsb = 38;
    constexpr std::uint8_t rpnLsb = 100;
    constexpr std::uint8_t rpnMsb = 101;
    constexpr std::uint8_t loopStartController = 111; // the loop start that players honour
    constexpr std::uint8_t largestValue = 127;
    constexpr std::uint16_t largestBend = 16383;

    // Data bytes after a channel message's status: 1 for program change and channel pressure.
    inline unsigned dataBytes(std::uint8_t status)
    {
        const std::uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }

} // namespace midi

// What of an event is left out of the MIDI: nothing (0: it is carried, or shapes the play),
// a sampled sound's event, an event of a track past the fourth, or an FF xx event (the kind
// holds its status). Small, so that the play can ask it of every event.
enum class LeftOut : std::uint16_t {
    Nothing = 0,
    Resource = 1,
    PastFourthTrack = 2,
    Extended = 0x100, // | the status
};

namespace detail {

    constexpr LeftOut extended(std::uint8_t status)
    {
        return static_cast<LeftOut>(static_cast<std::uint16_t>(LeftOut::Extended) | status);
    }

    // FF E0 to FF EA, which name a voice of their track.
    inline bool isVoiceEvent(std::uint8_t status)
    {
        switch (status) {
        case mld::programStatus:
        case mld::bankStatus:
        case mld::volumeStatus:
        case mld::panStatus:
        case mld::pitchBendStatus:
        case mld::bendRangeStatus:
        case mld::modulationStatus:
            return true;
        default:
            return false;
        }
    }

    // Everything that is neither a note nor a voice's event: carried, or part of the play.
    inline bool carriedOther(const MldEvent &event)
    {
        if (event.status == mld::masterVolumeStatus || event.status == mld::masterPanStatus)
            return event.track == 1; // a master event is read in the first track only
        if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus)
            return true;
        switch (event.status) {
        case mld::highDeltaStatus:
        case mld::loopPointStatus:
        case mld::noOperationStatus:
        case mld::endOfTrackStatus:
            return true;
        default:
            return false;
        }
    }

} // namespace detail

// `event` is in track `event.track`, before that track's end-of-track event. Inline: the play
// asks it of every event.
inline LeftOut leftOut(const MldEvent &event)
{
    switch (event.form) {
    case EventForm::Note:
        if ((event.second & mld::resourcePitch) == mld::resourcePitch)
            return LeftOut::Resource;
        return event.track > midi::tracksWithChannels ? LeftOut::PastFourthTrack : LeftOut::Nothing;
    case EventForm::LongExtended:
        return detail::extended(event.status); // machine-dependent data, text, pictures, samples
    case EventForm::ShortExtended:
        break;
    }
    if (mld::isMarker(event.status, event.data))
        return LeftOut::Nothing; // a loop marker, read as the loop point a run writes there
    if (detail::isVoiceEvent(event.status)) {
        if (event.track > midi::tracksWithChannels)
            return LeftOut::PastFourthTrack;
        if (event.status == mld::bendRangeStatus
            && (event.data & mld::valueMask) > mld::largestBendRange)
            return detail::extended(event.status);
        return LeftOut::Nothing;
    }
    return detail::carriedOther(event) ? LeftOut::Nothing : detail::extended(event.status);
}

// Counts the events a walk meets that are left out, by kind, up to each track's end-of-track
// event (players read no further).
class LeftOutCounter : public MldVisitor {
public:
    void trackStart(unsigned) { m_ended = false; }
    void event(const MldEvent &event)
    {
        if (m_ended)
            return;
        if (event.form == EventForm::ShortExtended && event.status == mld::endOfTrackStatus) {
            m_ended = true;
            return;
        }
        // Only what is left out is counted, so that a carried event, the most of them, costs
        // the walk no store.
        const LeftOut kind = leftOut(event);
        if (kind != LeftOut::Nothing)
            ++m_counts[static_cast<std::uint16_t>(kind)];
    }
    std::map<std::string, std::uint64_t> counts() const;

private:
    bool m_ended = false;
    std::array<std::uint64_t, 0x200> m_counts {};
};

// The kind's name as the counts show it: "resource", "track 5 or later", "FF E6".
std::string leftOutName(LeftOut kind);

// The events of every track up to its end-of-track event that are left out, counted by kind
// (a walk with a LeftOutCounter). The melody's walk must reach its end without a structure
// error for the counts to be whole.
std::map<std::string, std::uint64_t> countNotCarried(MemoryStream &melody);

namespace detail {

    constexpr int melodicBase = 45; // pitch 0 is A2
    constexpr int drumBase = 35; // pitch 0 is the first drum of the General MIDI map
    constexpr std::array<int, 4> octaveShift = { 0, 12, -24, -12 };
    constexpr std::uint8_t velocityShift = 2;
    constexpr std::uint8_t fullVelocity = 126;

} // namespace detail

// The MIDI note of a note event: 45 + pitch + octave shift (0, +12, -24, -12 for the shift
// bits 0 to 3), 35 + ... on the drum channel; kept within 0 to 127. Inline, as the next: the
// play asks them of every note.
inline std::uint8_t midiKey(unsigned channel, std::uint8_t second, std::uint8_t octaveBits)
{
    const int base = channel == midi::drumChannel ? detail::drumBase : detail::melodicBase;
    const int key = base + (second & mld::valueMask) + detail::octaveShift[octaveBits & 3u];
    return static_cast<std::uint8_t>(std::clamp(key, 0, static_cast<int>(midi::largestValue)));
}

// A note's velocity: twice the velocity bits of its first further byte, at least 1; 126 when
// the melody's notes have no further byte (E = 0).
inline std::uint8_t midiVelocity(bool hasExtension, std::uint8_t extension)
{
    if (!hasExtension)
        return detail::fullVelocity;
    const int velocity = 2 * (extension >> detail::velocityShift);
    return static_cast<std::uint8_t>(std::clamp(velocity, 1, static_cast<int>(midi::largestValue)));
}

// The General MIDI program of a voice's bank (FF E1) and program (FF E0) bits.
std::uint8_t midiProgram(std::uint8_t bank, std::uint8_t program);

} // namespace tolvane::sound
