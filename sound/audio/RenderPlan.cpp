/*
 * Builds a render's layout by turning each time into frames and joining the lengths with
 * playLength. The factories fill in a plan, loopedFile by way of forever; frameOf, fileFrameOf and
 * gainAt then read its fields, so a plan has to be built before anything is placed with it.
 */
#include "RenderPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::sound {

std::uint64_t framesAt(double seconds, unsigned rate)
{
    // Negated so that NaN gives 0 too, like zero and negative times.
    if (!(seconds > 0.0))
        return 0;
    // Past what 64 bits count (2^64, exactly a double): the longest, as playLength saturates.
    const double frames = std::round(seconds * rate);
    // Must come before the cast: converting a double beyond the integer's range is undefined.
    if (frames >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

RenderPlan RenderPlan::finite(
    double playSeconds, double soundsUntilSeconds, double tailSeconds, unsigned rate)
{
    RenderPlan plan;
    plan.rate = rate;
    plan.playFrames = framesAt(playSeconds, rate);
    // At 44100 Hz, a play of 2 s sounding until 2.5 s has 88200 play frames but 110250 sound
    // frames, and the tail is added to the latter.
    plan.soundFrames = std::max(plan.playFrames, framesAt(soundsUntilSeconds, rate));
    plan.renderedFrames
        = playLength<std::uint64_t>(plan.soundFrames, 0, 0, framesAt(tailSeconds, rate));
    return plan;
}

RenderPlan RenderPlan::forever(
    double introSeconds, double passSeconds, unsigned passes, double fadeSeconds, unsigned rate)
{
    RenderPlan plan;
    plan.rate = rate;
    plan.introFrames = framesAt(introSeconds, rate);
    plan.passFrames = framesAt(passSeconds, rate);
    plan.playFrames = playLength(*plan.introFrames, passes, plan.passFrames);
    plan.fadeFrames = framesAt(fadeSeconds, rate);
    plan.renderedFrames = playLength(*plan.introFrames, passes, plan.passFrames, plan.fadeFrames);
    return plan;
}

RenderPlan RenderPlan::loopedFile(
    double introSeconds, double passSeconds, unsigned loopPass, unsigned rate)
{
    RenderPlan plan = forever(introSeconds, passSeconds, loopPass, 0.0, rate);
    plan.looped = true;
    plan.loopPass = loopPass;
    return plan;
}

void RenderPlan::setLoopPass(unsigned pass)
{
    // Needs introFrames set, as loopedFile leaves it. With no fade, play and render end together.
    loopPass = pass;
    playFrames = renderedFrames = playLength(*introFrames, pass, passFrames);
}

std::uint64_t RenderPlan::frameOf(const SoundEvent &event) const
{
    // Passes count from 1, and 0 means outside any pass. With an intro of 1000 frames and passes
    // of 500, pass 3 starts at 1000 + 2 * 500 = 2000.
    if (event.inPass == 0 || !introFrames)
        return framesAt(event.seconds, rate);
    return playLength(
        *introFrames, event.inPass - 1, passFrames, framesAt(event.passSeconds, rate));
}

std::optional<std::uint64_t> RenderPlan::fileFrameOf(std::uint64_t renderedFrame) const
{
    // A looped file is the play up to its loop pass's end: the passes after it are rendered
    // only to find that pass.
    if (looped && renderedFrame >= fileFrames())
        return std::nullopt;
    return renderedFrame;
}

float RenderPlan::gainAt(std::uint64_t renderedFrame) const
{
    if (fadeFrames == 0 || renderedFrame < playFrames)
        return 1.0f;
    // With fadeFrames 4 the gains are 1, 0.75, 0.5 and 0.25; 0 would fall just after the last
    // rendered frame.
    return static_cast<float>(
        1.0 - static_cast<double>(renderedFrame - playFrames) / static_cast<double>(fadeFrames));
}

} // namespace tolvane::sound
