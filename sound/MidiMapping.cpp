#include "MidiMapping.h"

#include "LoopReportTime.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tolvane::sound {

namespace {

    constexpr int melodicBase = 45; // pitch 0 is A2
    constexpr int drumBase = 35; // pitch 0 is the first drum of the General MIDI map
    constexpr std::array<int, 4> octaveShift = { 0, 12, -24, -12 };
    constexpr std::uint8_t velocityShift = 2;
    constexpr std::uint8_t fullVelocity = 126;
    constexpr std::uint8_t programMask = 0x7F;
    // Bank 0 or 1, programs 0 to 5: the phones' first six sounds, as General MIDI programs.
    constexpr std::uint8_t lowBankMask = 0x3E;
    constexpr std::array<std::uint8_t, 6> lowBankPrograms = { 0, 9, 16, 24, 13, 74 };

    std::string statusKind(std::uint8_t status)
    {
        char text[8];
        std::snprintf(text, sizeof text, "FF %02X", static_cast<unsigned>(status));
        return text;
    }

    // FF E0 to FF EA, which name a voice of their track.
    bool isVoiceEvent(std::uint8_t status)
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
    bool carriedOther(const MldEvent &event)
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

    class Counter : public MldVisitor {
    public:
        void trackStart(unsigned) { m_ended = false; }
        void event(const MldEvent &event)
        {
            if (m_ended)
                return; // players stop reading a track at its end-of-track event
            if (event.form == EventForm::ShortExtended && event.status == mld::endOfTrackStatus) {
                m_ended = true;
                return;
            }
            std::string kind = notCarriedKind(event);
            if (!kind.empty())
                ++m_counts[kind];
        }
        std::map<std::string, std::uint64_t> &counts() { return m_counts; }

    private:
        bool m_ended = false;
        std::map<std::string, std::uint64_t> m_counts;
    };

} // namespace

std::string notCarriedKind(const MldEvent &event)
{
    switch (event.form) {
    case EventForm::Note:
        if ((event.second & mld::resourcePitch) == mld::resourcePitch)
            return "resource";
        return event.track > midi::tracksWithChannels ? "track 5 or later" : "";
    case EventForm::LongExtended:
        return statusKind(event.status); // machine-dependent data, text, pictures, samples
    case EventForm::ShortExtended:
        break;
    }
    if (mld::isMarker(event.status, event.data))
        return ""; // a loop marker, read as the loop point a run writes in its place
    if (isVoiceEvent(event.status)) {
        if (event.track > midi::tracksWithChannels)
            return "track 5 or later";
        if (event.status == mld::bendRangeStatus && (event.data & mld::valueMask) > mld::largestBendRange)
            return statusKind(event.status);
        return "";
    }
    return carriedOther(event) ? "" : statusKind(event.status);
}

std::map<std::string, std::uint64_t> countNotCarried(MemoryStream &melody)
{
    Counter counter;
    melody.seek(0);
    readMelody(melody, counter);
    return std::move(counter.counts());
}

std::uint8_t midiKey(unsigned channel, std::uint8_t second, std::uint8_t octaveBits)
{
    const int base = channel == midi::drumChannel ? drumBase : melodicBase;
    const int key = base + (second & mld::valueMask) + octaveShift[octaveBits & 3u];
    return static_cast<std::uint8_t>(std::clamp(key, 0, static_cast<int>(midi::largestValue)));
}

std::uint8_t midiVelocity(bool hasExtension, std::uint8_t extension)
{
    if (!hasExtension)
        return fullVelocity;
    const int velocity = 2 * (extension >> velocityShift);
    return static_cast<std::uint8_t>(std::clamp(velocity, 1, static_cast<int>(midi::largestValue)));
}

std::uint8_t midiProgram(std::uint8_t bank, std::uint8_t program)
{
    bank &= mld::valueMask;
    program &= mld::valueMask;
    if ((bank & lowBankMask) == 0 && program < lowBankPrograms.size())
        return lowBankPrograms[program];
    return static_cast<std::uint8_t>((program | (bank << mld::voiceShift)) & programMask);
}

} // namespace tolvane::sound
