#include "PlayCommand.h"

#include "OptionValues.h"

namespace tolvane::cli {

namespace {

    // Of a start, a seam's sides: as --render's seconds.
    constexpr double mostSeconds = 60 * 60.0;
    constexpr double mostFromSeconds = 24 * 60 * 60.0;

} // namespace

std::string setPlayOption(PlayRequest &request, const std::string &option, const std::string &value)
{
    const auto seconds = [&](double &into, double most, bool zeroAllowed) -> std::string {
        const std::optional<double> read = secondsValue(value, most);
        if (!read || (!zeroAllowed && *read == 0.0))
            return option + " takes seconds, a number from " + (zeroAllowed ? "0" : "above 0")
                + " to " + std::to_string(static_cast<unsigned>(most)) + ", not '" + value + "'";
        into = *read;
        return {};
    };
    if (option == "--from")
        return seconds(request.live.fromSeconds, mostFromSeconds, true);
    if (option == "--before")
        return seconds(request.live.beforeSeconds, mostSeconds, false);
    if (option == "--after")
        return seconds(request.live.afterSeconds, mostSeconds, false);
    if (option == "--seam") {
        if (value == "all") {
            request.live.allSeams = true;
            request.live.seam.reset();
            return {};
        }
        const std::optional<unsigned> jump = positiveCount(value);
        if (!jump)
            return "--seam takes the number of a jump back, from 1, or 'all', not '" + value + "'";
        request.live.seam = *jump;
        request.live.allSeams = false;
    }
    return {};
}

} // namespace tolvane::cli
