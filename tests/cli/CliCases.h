#pragma once

// The melodies and the output that the tolvane-cli tests share.

#include "Messages.h"
#include "MldBuilder.h"

#include <string>
#include <vector>

namespace tolvane::test {

// One loop in one track with note extension 1; the end marker has delta time 0x30.
inline Bytes loopMelody()
{
    return MldBuilder()
        .noteExtension(1)
        .track(concat({ loopStart(), noteEvent(1), loopEnd(0x30) }))
        .build();
}

// loopMelody() as it is saved: the markers rewritten into loop points 00 and 05.
inline Bytes patchedLoopMelody()
{
    return MldBuilder()
        .noteExtension(1)
        .track(concat({ shortEvent(0xDD, 0x00), noteEvent(1), shortEvent(0xDD, 0x05, 0x30) }))
        .build();
}

// loopMelody() with a tempo event before it (timebase 48, tempo 125: a tick is 0.01 s), and
// a note of voice 0 and pitch 0 after the loop: it plays 0.49 s, a second pass of the body
// included, then 0.01 s more. For --midi, whose play needs its times.
inline Bytes timedLoopMelody()
{
    return MldBuilder()
        .noteExtension(1)
        .track(concat({ shortEvent(0xC3, 125), loopStart(), noteEvent(1), loopEnd(0x30),
            Bytes { 1, 0x00, 0x01, 0x80 } }))
        .build();
}

inline Bytes badTagMelody() { return MldBuilder().tag("melx").build(); }

// The run log of loopMelody() without its closing line.
inline const std::vector<std::string> loopSteps = {
    "--- HeaderChunk ---",
    "Tracks = 1",
    "--- HeaderChunk(Sub) ---",
    "GET[note]",
    "NoteEx = 1",
    "--- TrackChunk(1) ---",
    "Found CH1:BendRange(22)",
    "LOOP:START",
    "LOOP-ID:0",
    "Found CH1:BendRange(23)",
    "LOOP:END",
    "LOOP-ID:0",
    "LOOP-CNT:1",
};

inline const char normalEndUtf8[] = "==正常終了==";
inline const char structureErrorUtf8[] = "MLDファイルの構造が不正です。";
inline const char logNotFoundUtf8[] = "LOGファイルが見つかりません。";

// The Japanese lines as the program shows them by default: in the locale's UTF-8; on
// Windows, writing to a file or a pipe, in UTF-8 whatever the ANSI code page.
inline const std::string normalEndShown = normalEndUtf8;
inline const std::string structureErrorShown = structureErrorUtf8;
inline const std::string logNotFoundShown = logNotFoundUtf8;

inline std::vector<std::string> plus(std::vector<std::string> lines, const std::string &last)
{
    lines.push_back(last);
    return lines;
}

inline std::string text(const std::vector<std::string> &lines, const char *lineEnd)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + lineEnd;
    return out;
}

inline const std::string loopOutput = text(plus(loopSteps, normalEndShown), "\n");
inline const std::string badTagOutput = text({ "--- HeaderChunk ---", structureErrorShown }, "\n");

} // namespace tolvane::test
