#pragma once

// The MLD format's sizes, tags and event codes, as the reader, the patcher and the loop report
// all know them. Every field is big-endian.
//
// The header's 13 bytes: "melo", the length of the rest of the file (4 bytes), the header
// length H at byte 8 (2 bytes, counted from byte 10), 2 bytes, the track count at byte 12; then
// info sub-chunks (a 4-byte tag, a 2-byte length, the data) up to byte 10 + H. A track chunk:
// "trac", its data length (4 bytes), its events. An event: a delta time, then a note (a byte
// that is not 0xFF, a third byte, and as many bytes as the "note" sub-chunk's value says) or
// 0xFF and a status byte, followed below 0xF0 by one data byte and from 0xF0 by a 16-bit length
// and that many bytes.

#include <cstddef>
#include <cstdint>

namespace tolvane::mld {

constexpr std::size_t headerSize = 13;
constexpr std::size_t headerLengthOffset = 8;
constexpr std::size_t trackCountOffset = 12;
constexpr std::uint32_t headerLengthBase = 10; // H counts from the byte after its own field
constexpr std::size_t subChunkHeaderSize = 6;
constexpr std::size_t trackHeaderSize = 8;
constexpr std::size_t tagSize = 4;
constexpr std::size_t eventHeadSize = 3; // delta time, 0xFF or note, status
constexpr std::size_t longLengthSize = 2;

constexpr char melodyTag[] = "melo";
constexpr char trackTag[] = "trac";
constexpr char noteTag[] = "note";
constexpr std::uint16_t noteDataLength = 2;
// The melody's own texts, Shift-JIS bytes as its editor stored them.
constexpr char titleTag[] = "titl";
constexpr char copyrightTag[] = "copy";
constexpr char dateTag[] = "date";

constexpr std::uint8_t extendedEvent = 0xFF; // second byte of every non-note event
constexpr std::uint8_t firstLongStatus = 0xF0; // long extended events carry a 16-bit length
constexpr std::uint8_t statusKindMask = 0xF0;

// FF E7 with data 22 or 23: a loop marker, which a run rewrites into FF DD and a loop byte.
constexpr std::uint8_t markerStatus = 0xE7;
constexpr std::uint8_t loopStartData = 22;
constexpr std::uint8_t loopEndData = 23;
constexpr std::uint8_t loopPointStatus = 0xDD;
constexpr std::uint8_t endOfTrackStatus = 0xDF; // players stop reading a track here
// FF DC v: a no-operation event of the second kind, which the newest player reads as the high
// byte of the next event's delta time in its track.
constexpr std::uint8_t highDeltaStatus = 0xDC;

// FF Cx tt: timebase-tempo, the timebase named by x (the status's low 4 bits), tempo tt. The
// timebase's two series: 6 << (x & 7) for x below 8 (6, 12, ... 384) and 15 << (x & 7) from 8
// (15, 30, ... 960); x & 7 = 7 names none.
constexpr std::uint8_t timebaseTempoStatus = 0xC0;
constexpr std::uint8_t timebaseShiftMask = 0x07;
constexpr std::uint8_t secondSeries = 0x08;
constexpr unsigned firstSeriesBase = 6;
constexpr unsigned secondSeriesBase = 15;

// What players make of the rest: the voices' events FF E0 to FF EA name their voice in their
// data's bits 7-6 and a value in bits 5-0.
constexpr std::uint8_t masterVolumeStatus = 0xB0;
constexpr std::uint8_t masterPanStatus = 0xB1;
constexpr std::uint8_t noOperationStatus = 0xDE;
constexpr std::uint8_t programStatus = 0xE0; // program in bits 5-0, voice in bits 7-6
constexpr std::uint8_t bankStatus = 0xE1;
constexpr std::uint8_t volumeStatus = 0xE2;
constexpr std::uint8_t panStatus = 0xE3;
constexpr std::uint8_t pitchBendStatus = 0xE4;
constexpr std::uint8_t bendRangeStatus = 0xE7; // 22 and 23 for voice 0 are loop markers
constexpr std::uint8_t modulationStatus = 0xEA;
constexpr std::uint8_t valueMask = 0x3F; // of the data byte of FF E0 to FF EA
constexpr unsigned voiceShift = 6;
constexpr std::uint8_t largestBendRange = 24; // semitones; a larger range is not read
// A note whose pitch bits are all set is none: 0x3F, 0x7F and 0xBF begin the events of
// sampled-sound resources.
constexpr std::uint8_t resourcePitch = 0x3F;

constexpr bool isMarker(std::uint8_t status, std::uint8_t data)
{
    return status == markerStatus && (data == loopStartData || data == loopEndData);
}

} // namespace tolvane::mld
