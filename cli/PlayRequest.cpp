/*
 * Checks the value of a --play option and stores it in a PlayRequest, dealing first with --seam
 * and --audio-driver and reading the rest as seconds; the text returned is the usage error, empty
 * when the value was taken.
 */
#include "PlayCommand.h"

#include "OptionValues.h"

namespace tolvane::cli {

namespace {

    // setPlayOption's error text spells this limit out as 86400, so the two must change together.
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
        // A number and "all" exclude each other and the last --seam wins: "all" after 3 drops the
        // 3, and 3 after "all" clears allSeams.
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
    // Checked before a field is chosen, so a refused value leaves the request as it was.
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

std::string playMissingText()
{
#ifdef _WIN32
    return "--play is not in this tolvane-cli.exe: --midi writes the melody as a MIDI file, which "
           "Windows plays";
#else
    return "--play is not in this tolvane-cli: it was built without FluidSynth, libsndfile and "
           "libvorbis (scripts/deps.sh installs them)";
#endif
}

} // namespace tolvane::cli
