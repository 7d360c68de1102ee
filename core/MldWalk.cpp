#include "MldWalk.h"

#include "TolvaneU.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

constexpr std::size_t headerSize = 13;
constexpr std::size_t headerLengthOffset = 8;
constexpr std::size_t trackCountOffset = 12;
constexpr std::uint32_t headerLengthBase = 10; // H counts from the byte after its own field
constexpr std::size_t subChunkHeaderSize = 6;
constexpr std::size_t trackHeaderSize = 8;
constexpr std::size_t tagSize = 4;

constexpr char melodyTag[] = "melo";
constexpr char trackTag[] = "trac";
constexpr char noteTag[] = "note";
constexpr std::uint16_t noteDataLength = 2;

constexpr std::uint8_t extendedEvent = 0xFF; // second byte of every non-note event
constexpr std::uint8_t firstLongStatus = 0xF0; // long extended events carry a 16-bit length
constexpr std::uint8_t markerStatus = 0xE7;
constexpr std::uint8_t loopStartData = 22;
constexpr std::uint8_t loopEndData = 23;
constexpr std::uint8_t loopPointStatus = 0xDD;
constexpr std::uint8_t lastLoopId = 3;

std::uint16_t bigEndianWord(const std::uint8_t *bytes)
{
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return SwapWord(value);
}

std::uint32_t bigEndianLong(const std::uint8_t *bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return SwapLong(value);
}

// A tag is text up to its first NUL, at most four characters.
std::string tagText(const std::uint8_t *bytes)
{
    const char *text = reinterpret_cast<const char *>(bytes);
    return std::string(text, std::find(text, text + tagSize, '\0'));
}

// Exact match, case included; a tag with a NUL in it never matches.
bool tagIs(const std::uint8_t *bytes, const char *tag)
{
    return std::memcmp(bytes, tag, tagSize) == 0;
}

template<std::size_t N>
bool readAll(MemoryStream &melody, std::uint8_t (&buffer)[N])
{
    return melody.read(buffer, N) == N;
}

// Loop byte: identifier in bits 7-6, count field in bits 5-2, kind in bits 1-0 (1 = end).
std::uint8_t loopByte(std::uint8_t loopId, std::uint8_t countField, bool isEnd)
{
    return static_cast<std::uint8_t>(((loopId & 3u) << 6) | ((countField & 0x0Fu) << 2) | (isEnd ? 1u : 0u));
}

} // namespace

WalkResult patchLoopPoints(MemoryStream &melody, const LoopCountTable &loopCounts, const LogSink &log)
{
    std::uint8_t loopId = 0; // counted across the whole file, not per track
    std::uint16_t noteExtension = 0;

    log("--- HeaderChunk ---");
    std::uint8_t header[headerSize];
    if (!readAll(melody, header) || !tagIs(header, melodyTag))
        return WalkResult::StructureError;
    const std::uint8_t trackCount = header[trackCountOffset];
    log("Tracks = " + std::to_string(trackCount));

    // Offsets are 32-bit and wrap, so that a huge track length can lead back into the file.
    std::uint32_t runningEnd = bigEndianWord(header + headerLengthOffset) + headerLengthBase;
    if (runningEnd > melody.size())
        return WalkResult::StructureError;
    log("--- HeaderChunk(Sub) ---");

    while (melody.position() < runningEnd) {
        std::uint8_t subChunk[subChunkHeaderSize];
        if (!readAll(melody, subChunk))
            return WalkResult::StructureError;
        log("GET[" + tagText(subChunk) + "]");
        const std::uint16_t length = bigEndianWord(subChunk + tagSize);
        if (tagIs(subChunk, noteTag)) {
            std::uint8_t value[noteDataLength];
            if (length != noteDataLength || !readAll(melody, value))
                return WalkResult::StructureError;
            noteExtension = bigEndianWord(value);
            log("NoteEx = " + std::to_string(noteExtension));
        } else {
            melody.seekBy(length);
        }
    }
    melody.seek(runningEnd);

    for (unsigned track = 1; track <= trackCount; ++track) {
        log("--- TrackChunk(" + std::to_string(track) + ") ---");
        std::uint8_t trackHeader[trackHeaderSize];
        if (!readAll(melody, trackHeader) || !tagIs(trackHeader, trackTag))
            return WalkResult::StructureError;
        runningEnd += bigEndianLong(trackHeader + tagSize) + static_cast<std::uint32_t>(trackHeaderSize);
        if (runningEnd > melody.size())
            return WalkResult::StructureError;

        while (melody.position() < runningEnd) {
            std::uint8_t event[3]; // delta time, 0xFF or note, status
            if (!readAll(melody, event))
                return WalkResult::StructureError;
            const std::uint8_t status = event[2];
            if (event[1] != extendedEvent) {
                melody.seekBy(noteExtension);
                continue;
            }
            if (status >= firstLongStatus) {
                std::uint8_t length[2];
                if (!readAll(melody, length))
                    return WalkResult::StructureError;
                melody.seekBy(bigEndianWord(length));
                continue;
            }
            std::uint8_t data[1];
            if (!readAll(melody, data))
                return WalkResult::StructureError;
            if (status != markerStatus || (data[0] != loopStartData && data[0] != loopEndData))
                continue;

            log("Found CH1:BendRange(" + std::to_string(data[0]) + ")");
            melody.seekBy(-2);
            melody.writeByte(loopPointStatus);
            std::uint8_t point;
            if (data[0] == loopStartData) {
                point = loopByte(loopId, 0, false);
                log("LOOP:START");
                log("LOOP-ID:" + std::to_string(loopId));
            } else {
                const std::uint8_t count = loopCounts[loopId];
                point = loopByte(loopId, count, true);
                log("LOOP:END");
                log("LOOP-ID:" + std::to_string(loopId));
                log("LOOP-CNT:" + std::to_string(count));
                loopId = std::min<std::uint8_t>(static_cast<std::uint8_t>(loopId + 1), lastLoopId);
            }
            melody.writeByte(point);
        }
        melody.seek(runningEnd); // back on the chunk boundary, wherever the events stopped
    }
    return WalkResult::Complete;
}

} // namespace tolvane
