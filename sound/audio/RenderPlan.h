#pragma once

// Where everything in a render falls, in frames (one sample of each channel), from the report's
// clock: a time becomes the nearest frame, once, never a sum of rounded parts. Every length is
// playLength's sum (PlayLength.h), which saturates: a play past what 64 bits of frames count is
// the longest one, too long for any limit.
//
// A play whose loops all end lasts its play time, and on while a note struck before its end
// still sounds, to the last gate's end; then a tail in which its last notes die away.
// A play with a loop for ever is its intro up to the first pass, then whole passes of one length
// in frames, each starting that many frames after the one before; an event in a pass falls at
// the pass's start plus its time in the pass, so that every pass is alike to the frame. Then it
// goes on looping while it fades out. A looped file is the play from its start up to the end of
// the pass that it loops over: the second pass, or a later one when the second still holds what
// rings on from the intro (the renderer finds the first pass that the next one repeats to the
// frame). So the file enters its loop as the play enters that pass, with what rings on from the
// passes before it, and wraps from the loop's end to its start as the play goes on into the next
// pass, which is the same frames again.

#include "PlayLength.h"
#include "PlaySequence.h"

#include <cstdint>
#include <optional>

namespace tolvane::sound {

// The frame nearest to a time; the largest std::uint64_t past what 64 bits count.
std::uint64_t framesAt(double seconds, unsigned rate);

struct RenderPlan {
    unsigned rate = 44100;
    std::uint64_t playFrames = 0; // the play: the play time, or the intro and the passes played
    // A play whose loops all end: until its last note ends, the play time or later.
    std::uint64_t soundFrames = 0;
    std::uint64_t renderedFrames = 0; // what the synthesizer plays: the play and its tail or fade
    std::uint64_t fadeFrames = 0; // the last frames rendered, fading out linearly
    // A loop for ever: where its first pass starts, and each pass's length.
    std::optional<std::uint64_t> introFrames;
    std::uint64_t passFrames = 0;
    bool looped = false; // the file ends with the pass that it loops over
    unsigned loopPass = 0; // looped: that pass, from 2

    // A play whose loops all end, given its play time and where its sound ends; the tail starts
    // there.
    static RenderPlan finite(
        double playSeconds, double soundsUntilSeconds, double tailSeconds, unsigned rate);
    // A loop for ever played `passes` times, then a fade while it goes on looping.
    static RenderPlan forever(double introSeconds, double passSeconds, unsigned passes,
        double fadeSeconds, unsigned rate);
    // The intro and the passes up to `loopPass`, looping over that pass: the render ends with it.
    static RenderPlan loopedFile(
        double introSeconds, double passSeconds, unsigned loopPass, unsigned rate);
    // Looped: the same with another pass as the loop.
    void setLoopPass(unsigned pass);

    // The frame at which the event sounds in the render.
    std::uint64_t frameOf(const SoundEvent &event) const;
    // The frames written: all rendered ones, or a looped file's intro and passes.
    std::uint64_t fileFrames() const
    {
        return looped ? playLength(*introFrames, loopPass, passFrames) : renderedFrames;
    }
    // Looped: the file's first frame in its loop, where the loop pass starts; its length is
    // passFrames, up to the file's end. Inline, as fileFrames.
    std::uint64_t loopStartFrame() const
    {
        return playLength(*introFrames, loopPass - 1, passFrames);
    }
    // Whether the frames written last longer than `seconds` (a play too long to write). Inline,
    // as tolvane-cli reads a plan without the render linked.
    bool longerThan(double seconds) const
    {
        return static_cast<double>(fileFrames()) > seconds * rate;
    }
    // Where a rendered frame lands in the file; nothing for one that is not written.
    std::optional<std::uint64_t> fileFrameOf(std::uint64_t renderedFrame) const;
    // The level of a rendered frame: 1, falling to 0 over the fade.
    float gainAt(std::uint64_t renderedFrame) const;
};

} // namespace tolvane::sound
