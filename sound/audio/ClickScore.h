#pragma once

// How loud a seam clicks, as a number: the peak of the sound high-passed at 4 kHz (second
// order) within 2 ms either side of the seam, over the RMS of the same high-passed sound in the
// 50 ms before that, in decibels. A seam that joins smoothly scores about what the sound scores
// anywhere else; a step or a cut at the seam puts a spike into the high band and scores far
// higher. The same score 100 ms before the seam is the sound's own, for comparison.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvane::sound {

struct ClickScore {
    double decibels; // at the seam
    double referenceDecibels; // the same score 100 ms before it
    // The seam scores more than `warnAbove` over its reference: it clicks.
    bool clicks() const { return decibels - referenceDecibels > warnAbove; }

    static constexpr double warnAbove = 12.0;
};

// How far the score's windows reach either side of a seam, in seconds: the reference's window
// and the filter's settling time before it, the peak's window after it.
struct ClickScoreReach {
    double before;
    double after;
};
constexpr ClickScoreReach clickScoreSeconds { 0.172, 0.002 };

// The score of the seam at `frame` of `frames` interleaved frames of `channels` samples at
// `rate` frames a second. Nothing when the frames do not reach 2 ms past the seam, or do not
// begin at least 152 ms before it (the reference's window, and the filter's settling time, as far
// as the frames allow).
std::optional<ClickScore> clickScore(
    const float *samples, std::size_t frames, unsigned channels, unsigned rate, std::size_t frame);

} // namespace tolvane::sound
