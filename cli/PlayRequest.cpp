#include "PlayCommand.h"

#include "OptionValues.h"

namespace tolvane::cli {

namespace {

    constexpr double mostSeconds = 60 * 60.0 * 24; // a place in a play, a seam's side

} // namespace

std::string setPlayOption(PlayRequest &request, const std::string &option, const std::string &value)
{
    if (option == "--seam") {
        if (value == "all") {
            request.allSeams = true;
            request.seam = std::nullopt;
            return {};
        }
        request.seam = positiveCount(value);
        request.allSeams = false;
        if (!request.seam)
            return "--seam takes the number of a jump back from 1 up, or all, not '" + value + "'";
        return {};
    }
    if (option == "--audio-driver") {
        if (value.empty())
            return "--audio-driver takes the name of one of FluidSynth's audio drivers, not ''";
        request.audioDriver = value;
        return {};
    }
    const std::optional<double> seconds = secondsValue(value, mostSeconds);
    if (!seconds)
        return option + " takes seconds, a number from 0 to 86400, not '" + value + "'";
    if (option == "--from")
        request.fromSeconds = seconds;
    else if (option == "--before")
        request.beforeSeconds = seconds;
    else if (option == "--after")
        request.afterSeconds = seconds;
    return {};
}

sound::LiveRequest liveRequestOf(
    const PlayRequest &request, const RenderRequest &render, bool passesGiven)
{
    sound::LiveRequest live;
    if (passesGiven)
        live.passes = render.passes;
    live.fadeSeconds = render.fadeSeconds;
    live.tailSeconds = render.tailSeconds;
    live.fromSeconds = request.fromSeconds.value_or(0.0);
    live.seam = request.seam;
    live.allSeams = request.allSeams;
    live.beforeSeconds = request.beforeSeconds.value_or(live.beforeSeconds);
    live.afterSeconds = request.afterSeconds.value_or(live.afterSeconds);
    return live;
}

std::string playMissingText()
{
    return "--play is not in this tolvane-cli: it was built without FluidSynth, libsndfile and "
           "libvorbis (scripts/deps.sh installs them)";
}

} // namespace tolvane::cli
