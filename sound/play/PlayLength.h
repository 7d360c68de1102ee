#pragma once

// How long a play lasts, in seconds or in frames: its intro (for a play whose loops all end, the
// whole play), then a count of passes of the loop for ever, all of one length, then what comes
// after them (a tail, a fade). Every output figures a length with this one sum. In frames it
// saturates at the largest std::uint64_t instead of wrapping, so a play of too many passes stays
// too long for every limit and never wraps round to a short one; in seconds a double cannot wrap.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace tolvane::sound {

template <typename Length>
Length playLength(Length intro, std::uint64_t passes, Length pass, Length after = Length {})
{
    static_assert(std::is_same_v<Length, double> || std::is_same_v<Length, std::uint64_t>,
        "a length in seconds (double) or in frames (std::uint64_t)");
    if constexpr (std::is_same_v<Length, double>) {
        return intro + static_cast<double>(passes) * pass + after;
    } else {
        constexpr std::uint64_t longest = std::numeric_limits<std::uint64_t>::max();
        if (pass != 0 && passes > (longest - intro) / pass)
            return longest;
        const std::uint64_t length = intro + passes * pass;
        return after > longest - length ? longest : length + after;
    }
}

} // namespace tolvane::sound
