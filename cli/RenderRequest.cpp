/*
 * Turns the text of one --render option into a field of RenderRequest, or into the usage error
 * that run() in main.cpp prints before it exits. Each value is checked before it is stored, so a
 * refused one leaves the request as it was. Rules between options, such as --gain against
 * --loudness, are left to run(), once all arguments are read. None of this needs the render
 * libraries, so the options are parsed in a build without them too.
 */
#include "RenderCommand.h"

#include "OptionValues.h"

namespace tolvane::cli {

namespace {

    // The message in setRenderOption spells this limit out as 3600, so the two must change
    // together.
    constexpr double mostSeconds = 60 * 60.0; // of a tail, a fade, a seam's side

} // namespace

// An option given twice keeps its last value. A name that matches no branch returns "" and changes
// nothing, so a new entry in renderValueOptions needs a branch here.
std::string setRenderOption(
    RenderRequest &request, const std::string &option, const std::string &value)
{
    const auto seconds = [&](double &into, bool zeroAllowed) -> std::string {
        const std::optional<double> read = secondsValue(value, mostSeconds);
        if (!read || (!zeroAllowed && *read == 0.0))
            return option + " takes seconds, a number from " + (zeroAllowed ? "0" : "above 0")
                + " to 3600, not '" + value + "'";
        into = *read;
        return {};
    };
    if (option == "--format") {
        if (value != "wav" && value != "flac" && value != "ogg")
            return "--format takes wav, flac or ogg, not '" + value + "'";
        request.format = value;
    } else if (option == "--rate") {
        const std::optional<unsigned> rate = positiveCount(value);
        if (!rate || *rate < lowestRate || *rate > highestRate)
            return "--rate takes a whole number of Hz from " + std::to_string(lowestRate) + " to "
                + std::to_string(highestRate) + ", not '" + value + "'";
        request.rate = *rate;
    } else if (option == "--tail") {
        return seconds(request.tailSeconds, true);
    } else if (option == "--fade") {
        return seconds(request.fadeSeconds, true);
    } else if (option == "--seams") {
        // seamSeconds stays empty unless the value is good; 0 is refused here, though --tail and
        // --fade take it.
        double side = 0.0;
        const std::string problem = seconds(side, false);
        if (problem.empty())
            request.seamSeconds = side;
        return problem;
    } else if (option == "--loudness") {
        // Both bounds count as in range in the message, which repeats them as literals, unlike the
        // one for --rate.
        const std::optional<double> read = signedValue(value, quietestLoudness, loudestLoudness);
        if (!read)
            return "--loudness takes LUFS, a number from -70 to 0, not '" + value + "'";
        request.loudness = *read;
    } else if (option == "--gain") {
        const std::optional<double> read = signedValue(value, -mostGainDecibels, mostGainDecibels);
        if (!read)
            return "--gain takes decibels, a number from -40 to 40, not '" + value + "'";
        request.gainDecibels = *read;
    } else if (option == "--soundfont") {
        if (value.empty())
            return "--soundfont takes a file name, not ''";
        request.soundFont = value;
    }
    return {};
}

std::string renderMissingText()
{
#ifdef _WIN32
    return "--render is a Linux feature: this tolvane-cli.exe cannot render audio; --midi writes "
           "the "
           "melody as a MIDI file, which Windows plays";
#else
    return "--render is not in this tolvane-cli: it was built without FluidSynth, libsndfile and "
           "libvorbis "
           "(scripts/deps.sh installs them); --midi writes the melody as a MIDI file";
#endif
}

} // namespace tolvane::cli
