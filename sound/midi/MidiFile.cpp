#include "MidiFile.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvane::sound {

namespace {

    constexpr std::uint8_t headerChunk[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
        smf::ticksPerBeat >> 8, smf::ticksPerBeat & 0xFF };
    constexpr std::uint8_t trackTag[] = { 'M', 'T', 'r', 'k' };
    constexpr std::size_t trackLengthOffset = sizeof headerChunk + sizeof trackTag;
    constexpr std::uint8_t metaEvent = 0xFF;
    constexpr std::uint8_t textMeta = 0x01;
    constexpr std::uint8_t copyrightMeta = 0x02;
    constexpr std::uint8_t sequenceNameMeta = 0x03;
    constexpr std::uint8_t markerMeta = 0x06;
    constexpr std::uint8_t endOfTrackMeta = 0x2F;
    constexpr std::uint8_t tempoMeta = 0x51;
    constexpr std::uint32_t defaultBeatMicroseconds = 500000; // 120 beats a minute until told
    constexpr std::uint32_t largestBeatMicroseconds = 0xFFFFFF; // 24 bits: tempo 4 and above
    constexpr double microsecondsPerMinute = 60e6;
    constexpr std::uint64_t largestDelta = 0x0FFFFFFF; // a variable-length quantity's 4 bytes

    // The track's events, each put together in a buffer of the writer's own and handed to the
    // output a buffer at a time, so that the output's count of bytes is stored once a buffer,
    // not once a byte with each next byte waiting on that store.
    class TrackWriter {
    public:
        explicit TrackWriter(MidiOutput &out)
            : m_out(out)
        {
            std::memcpy(m_buffer.data(), headerChunk, sizeof headerChunk);
            std::memcpy(m_buffer.data() + sizeof headerChunk, trackTag, sizeof trackTag);
            std::memset(m_buffer.data() + trackLengthOffset, 0, 4); // known at the end
            m_buffered = trackLengthOffset + 4;
        }

        void channel(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
        {
            Put put = room(0);
            delta(tickOf(seconds), put);
            if (status != m_runningStatus)
                put.byte(status);
            m_runningStatus = status;
            put.byte(data1);
            if (midi::dataBytes(status) == 2)
                put.byte(data2);
            done(put);
        }

        void tempo(double seconds, unsigned beatsPerMinute)
        {
            const std::uint64_t tick = tickOf(seconds);
            const auto beat = static_cast<std::uint32_t>(
                std::min(std::round(microsecondsPerMinute / beatsPerMinute),
                    double { largestBeatMicroseconds }));
            if (beat == m_beat)
                return;
            tempoEvent(tick, beat);
            // The file's own time at that tick, from its tempo map, starts the new stretch.
            m_segmentSeconds += static_cast<double>(tick - m_segmentTick) * tickSeconds();
            m_segmentTick = tick;
            m_beat = beat;
            m_ticksPerSecond = 1.0 / tickSeconds();
        }

        // The tempo in force, set again at `seconds`: where a looping player comes back, with
        // the tempo of the loop's end otherwise. The beat is unchanged, so no time moves.
        void restateTempo(double seconds) { tempoEvent(tickOf(seconds), m_beat); }

        // A text of the melody at tick 0, before any other event. A header's text is at most
        // 65,526 bytes (its 16-bit length less the sub-chunk's own), which the buffer takes
        // with the event's head.
        void headerText(std::uint8_t type, const std::string &bytes)
        {
            meta(0, type, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        }

        void marker(double seconds, const char *text)
        {
            meta(tickOf(seconds), markerMeta, reinterpret_cast<const std::uint8_t *>(text),
                std::strlen(text));
        }

        void end(double seconds)
        {
            meta(tickOf(seconds), endOfTrackMeta, nullptr, 0);
            const std::uint64_t length = size();
            flush();
            const std::uint8_t field[4] = { static_cast<std::uint8_t>(length >> 24),
                static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length) };
            m_out.overwrite(trackLengthOffset, field, sizeof field);
        }

        // The track's bytes so far, past its length field.
        std::uint64_t size() const
        {
            return m_flushed + m_buffered - trackLengthOffset - sizeof(std::uint32_t);
        }

    private:
        void tempoEvent(std::uint64_t tick, std::uint32_t beat)
        {
            const std::uint8_t data[3] = { static_cast<std::uint8_t>(beat >> 16),
                static_cast<std::uint8_t>(beat >> 8), static_cast<std::uint8_t>(beat) };
            meta(tick, tempoMeta, data, sizeof data);
        }

        double tickSeconds() const { return m_beat / 1e6 / smf::ticksPerBeat; }

        // The event's own time rounded to a tick of the current stretch of the tempo map.
        std::uint64_t tickOf(double seconds) const
        {
            const double ticks = (seconds - m_segmentSeconds) * m_ticksPerSecond;
            const std::uint64_t tick = ticks <= 0
                ? m_segmentTick
                : m_segmentTick + static_cast<std::uint64_t>(ticks + 0.5);
            return std::max(tick, m_lastTick);
        }

        // Where an event's bytes go, through a pointer of the caller's own.
        struct Put {
            std::uint8_t *at;
            void byte(std::uint8_t value) { *at++ = value; }
        };
        // The bytes of an event: a delta of at most 4 bytes (see delta), a status, and two data
        // bytes, or a meta event's type and a length of at most 5 bytes.
        static constexpr std::size_t mostEventBytes = 12;

        // Room for an event with `extra` bytes of data.
        Put room(std::size_t extra)
        {
            if (m_buffer.size() - m_buffered < mostEventBytes + extra)
                flush();
            return Put { m_buffer.data() + m_buffered };
        }
        void flush()
        {
            m_out.append(m_buffer.data(), m_buffered);
            m_flushed += m_buffered;
            m_buffered = 0;
        }
        void done(const Put &put)
        {
            m_buffered = static_cast<std::size_t>(put.at - m_buffer.data());
        }

        void meta(std::uint64_t tick, std::uint8_t type, const std::uint8_t *data, std::size_t size)
        {
            Put put = room(size);
            delta(tick, put);
            put.byte(metaEvent);
            put.byte(type);
            quantity(size, put);
            for (std::size_t i = 0; i < size; ++i)
                put.byte(data[i]);
            done(put);
            m_runningStatus = 0; // a meta event cancels the running status
        }

        void delta(std::uint64_t tick, Put &put)
        {
            std::uint64_t delta = tick - m_lastTick;
            while (delta > largestDelta) {
                // Longer than one delta can say: an empty text event carries the rest.
                quantity(largestDelta, put);
                put.byte(metaEvent);
                put.byte(textMeta);
                put.byte(0);
                m_runningStatus = 0;
                delta -= largestDelta;
                done(put);
                put = room(0);
            }
            quantity(delta, put);
            m_lastTick = tick;
        }

        static void quantity(std::uint64_t value, Put &put)
        {
            std::uint8_t bytes[5];
            std::size_t count = 0;
            do {
                bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
                value >>= 7;
            } while (value > 0);
            while (count > 1)
                put.byte(static_cast<std::uint8_t>(bytes[--count] | 0x80));
            put.byte(bytes[0]);
        }

        MidiOutput &m_out;
        std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(std::size_t { 1 } << 16);
        std::size_t m_buffered = 0;
        std::uint64_t m_flushed = 0; // handed to m_out
        std::uint32_t m_beat = defaultBeatMicroseconds;
        double m_ticksPerSecond = 1e6 * smf::ticksPerBeat / defaultBeatMicroseconds;
        std::uint64_t m_segmentTick = 0;
        double m_segmentSeconds = 0.0;
        std::uint64_t m_lastTick = 0;
        std::uint8_t m_runningStatus = 0;
    };

} // namespace

WrittenPlay writeMidiFile(PlaySequence &sequence, ByteChunks &out, MidiFileOptions options)
{
    struct InMemory : MidiOutput {
        ByteChunks *chunks;
        void append(const std::uint8_t *data, std::size_t size) override
        {
            chunks->append(data, size);
        }
        void overwrite(std::uint64_t offset, const std::uint8_t *data, std::size_t size) override
        {
            chunks->overwrite(static_cast<std::size_t>(offset), data, size);
        }
    } memory;
    memory.chunks = &out;
    return writeMidiFile(sequence, memory, options);
}

WrittenPlay writeMidiFile(PlaySequence &sequence, MidiOutput &out, MidiFileOptions options)
{
    WrittenPlay written;
    TrackWriter track(out);
    // The copyright notice first, where MIDI files put it, then the name.
    if (options.copyright)
        track.headerText(copyrightMeta, *options.copyright);
    if (options.title)
        track.headerText(sequenceNameMeta, *options.title);
    for (PlaySequence::Events events = sequence.nextEvents(); !events.empty();
         events = sequence.nextEvents()) {
        for (const SoundEvent &event : events) {
            switch (event.kind) {
            case SoundEventKind::Channel:
                track.channel(event.seconds, event.status, event.data1, event.data2);
                break;
            case SoundEventKind::Tempo:
                track.tempo(event.seconds, event.tempo);
                break;
            case SoundEventKind::LoopStart:
                if (options.markLoop && event.pass == 1) {
                    track.marker(event.seconds, smf::loopStartMarker);
                    track.channel(event.seconds, midi::controlChange, midi::loopStartController, 0);
                    track.restateTempo(event.seconds);
                    written.loopStartSeconds = event.seconds;
                }
                break;
            case SoundEventKind::LoopEnd:
                if (options.markLoop && event.pass == 1) {
                    track.marker(event.seconds, smf::loopEndMarker);
                    written.loopEndSeconds = event.seconds;
                }
                break;
            case SoundEventKind::Jump:
                break; // the file is the play unrolled
            case SoundEventKind::End:
                track.end(event.seconds);
                written.tooLarge = track.size() > options.mostTrackBytes;
                written.complete = !written.tooLarge;
                written.endSeconds = event.seconds;
                return written;
            }
        }
        if (track.size() > options.mostTrackBytes) {
            written.tooLarge = true; // stopped here: the rest would only grow it
            return written;
        }
    }
    return written;
}

} // namespace tolvane::sound
