#pragma once

// tolvane-cli --play: each FILE's play sounded live, in turn, the same play as --midi writes
// and on the same clock; nothing is written, not even the run log. On a terminal one status
// line shows where the play is; Ctrl+C stops it. On Windows it sounds through the system's
// MIDI output (PlayCommandWin.cpp).

#include "LivePlay.h"
#include "Printer.h"

#include <string>

namespace tolvane::cli {

// What the command line asked for, as given and checked.
struct PlayRequest {
    sound::LiveRequest live;
};

// The options that take a value and go with --play only.
constexpr const char *playValueOptions[] = { "--from", "--seam", "--before", "--after" };
// The options of --play that only a build on Linux has (its synthesizer and audio driver).
constexpr const char *linuxPlayOptions[] = { "--soundfont", "--rate", "--audio-driver" };

// Sets one of playValueOptions from its value as given; the usage error when it is not a
// value the option takes, else "".
std::string setPlayOption(
    PlayRequest &request, const std::string &option, const std::string &value);

enum class PlayEnd {
    Played, // to its end
    Failed, // said why on the error stream; the next FILE plays
    NoOutput, // there is nothing to play through: said why; no later FILE can play either
    Interrupted, // the user stopped it (Ctrl+C): no later FILE plays
};

// One FILE's live play.
PlayEnd playOne(const Printer &print, const std::string &fileName, const PlayRequest &request);

} // namespace tolvane::cli
