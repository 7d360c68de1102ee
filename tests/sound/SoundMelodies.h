#pragma once

// Melodies and their play for the tests of the sound: events built from bytes, and the
// play's events as one line of text each.

#include "LoopReportTime.h"
#include "MldBuilder.h"
#include "PlaySequence.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tolvane::test {

// FF Cx tt: 48 x 125 makes a tick 0.01 s, 48 x 250 makes it 0.005 s.
inline Bytes tempoEvent(std::uint8_t x, std::uint8_t tt, std::uint8_t delta = 0)
{
    return shortEvent(static_cast<std::uint8_t>(0xC0 | x), tt, delta);
}
inline const Bytes centiseconds = tempoEvent(3, 125);
// A note: delta, voice in bits 7-6 and pitch in bits 5-0, gate, then the further bytes.
inline Bytes note(std::uint8_t delta, std::uint8_t voice, std::uint8_t pitch, std::uint8_t gate,
    const Bytes &further = {})
{
    Bytes out { delta, static_cast<std::uint8_t>(voice << 6 | pitch), gate };
    out.insert(out.end(), further.begin(), further.end());
    return out;
}
// A voice's event FF E0 to FF EA: voice in bits 7-6 of its data, value in bits 5-0.
inline Bytes voiceEvent(
    std::uint8_t status, std::uint8_t voice, std::uint8_t value, std::uint8_t delta = 0)
{
    return shortEvent(status, static_cast<std::uint8_t>(voice << 6 | value), delta);
}
inline Bytes trackEnd(std::uint8_t delta = 0) { return shortEvent(0xDF, 0, delta); }
inline Bytes loopPoint(std::uint8_t loopByte, std::uint8_t delta = 0)
{
    return shortEvent(0xDD, loopByte, delta);
}

inline std::string statusText(std::uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

// "0.160 80 32 00", "0.000 tempo 125", "0.480 jump", "0.000 loopStart 1", "1.160 end".
inline std::string describe(const sound::SoundEvent &event)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.3f ", event.seconds);
    std::string text = time;
    switch (event.kind) {
    case sound::SoundEventKind::Channel:
        text += statusText(event.status) + " " + statusText(event.data1);
        if (sound::midi::dataBytes(event.status) == 2)
            text += " " + statusText(event.data2);
        return text;
    case sound::SoundEventKind::Tempo:
        return text + "tempo " + std::to_string(event.tempo);
    case sound::SoundEventKind::LoopStart:
        return text + "loopStart " + std::to_string(event.pass);
    case sound::SoundEventKind::LoopEnd:
        return text + "loopEnd " + std::to_string(event.pass);
    case sound::SoundEventKind::Jump:
        return text + "jump";
    case sound::SoundEventKind::End:
        return text + "end";
    }
    return text;
}

struct Played {
    TimedReport timed;
    std::vector<sound::SoundEvent> events;
    std::string problem;
    std::optional<double> endSeconds;
    std::optional<double> soundsUntilSeconds; // after the whole play
};

// The whole play, at most `most` events.
inline Played playOf(const Bytes &melody, sound::PlayOptions options = {},
    const LoopCountTable &counts = defaultLoopCounts, std::size_t most = 100000)
{
    MemoryStream stream(melody);
    Played played { reportLoopsTimed(stream, counts), {}, {}, {}, {} };
    sound::PlaySequence sequence(stream, played.timed, options);
    played.endSeconds = sequence.endSeconds();
    sound::SoundEvent event;
    while (played.events.size() < most && sequence.next(event))
        played.events.push_back(event);
    played.problem = sequence.problem();
    played.soundsUntilSeconds = sequence.soundsUntilSeconds();
    return played;
}

inline std::vector<std::string> describeAll(const std::vector<sound::SoundEvent> &events)
{
    std::vector<std::string> lines;
    for (const sound::SoundEvent &event : events)
        lines.push_back(describe(event));
    return lines;
}

} // namespace tolvane::test
