#pragma once

// tolvane-cli --play: each FILE's play sounded live, one after another, the same play as --midi
// and --render on the same clock; nothing is written, not even the run log. On Linux it sounds
// through the render's module (FluidSynth's own audio driver), loaded when the first FILE plays.
// On a terminal one line of standard error shows where the play is; Ctrl+C stops it.

#include "Printer.h"
#include "RenderCommand.h"

#include <optional>
#include <string>

namespace tolvane::cli {

// What --play's own options asked for, as given and checked; the play also takes --passes,
// --fade, --tail, --soundfont and --rate as --render does (RenderRequest).
struct PlayRequest {
    std::optional<double> fromSeconds;
    std::optional<unsigned> seam; // the K-th jump back, from 1
    bool allSeams = false; // --seam all
    std::optional<double> beforeSeconds;
    std::optional<double> afterSeconds;
    std::optional<std::string> audioDriver; // nothing: PulseAudio
};

// The options that take a value and go with --play only.
constexpr const char *playValueOptions[]
    = { "--from", "--seam", "--before", "--after", "--audio-driver" };
// Those of --render's that --play takes too (with --passes).
constexpr const char *playRenderOptions[] = { "--fade", "--tail", "--soundfont", "--rate" };

// Sets one of playValueOptions from its value as given; the usage error when it is not a value
// the option takes, else "".
std::string setPlayOption(
    PlayRequest &request, const std::string &option, const std::string &value);

// Why this tolvane-cli has no --play.
std::string playMissingText();

enum class PlayEnd {
    Played, // to its end, or as far as asked
    Failed, // said why
    Interrupted, // stopped by the user (SIGINT): no later FILE plays
};

#if TOLVANE_HAS_RENDER
// One FILE's play. `passesGiven`: --passes or --fade was given, so that a loop for ever ends
// as --render ends it; otherwise it loops until it is stopped.
PlayEnd playOne(const Printer &print, const std::string &fileName, const PlayRequest &request,
    const RenderRequest &render, bool passesGiven);
#endif

} // namespace tolvane::cli
