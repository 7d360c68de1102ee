#pragma once

// A melody's play as a live player sounds it: the same play as its MIDI file and its render, on
// the same clock, cut into segments. A plain play is one segment, from `fromSeconds` to where
// its sound ends: for a play whose loops all end, the play, the notes that sound on past its
// end, and its tail; for a loop for ever, on
// until the player is stopped, or its passes and then a fade while it goes on looping, as a
// render plays them. A seam is one segment around a jump back of the play, and every seam is
// one after another with a short silence between, as the seam file holds them.
//
// Every player (FluidSynth's audio driver on Linux, winmm on Windows, the windows' Play
// buttons) plays the segments in turn, each from its channel state (LiveEvents.h), and asks
// status() for the line it shows while it plays.

#include "LoopReport.h"
#include "PlaySequence.h"
#include "TimedMelody.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::sound {

// The silence between two seams, in the seam file and in a live play of every seam.
constexpr double seamGapSeconds = 0.5;

struct LiveRequest {
    // The passes of a loop for ever, then its fade; nothing: it loops until it is stopped.
    std::optional<unsigned> passes;
    double fadeSeconds = 10.0; // after the passes, as the render fades
    double tailSeconds = 1.0; // after a play whose loops all end
    double fromSeconds = 0.0; // where a plain play starts, in the play's time
    // Around a jump back instead of the whole play: the K-th jump of the play, from 1, or
    // (allSeams) each seam that the play has, once, in turn.
    std::optional<unsigned> seam;
    bool allSeams = false;
    double beforeSeconds = 2.0;
    double afterSeconds = 2.0;
    double gapSeconds = seamGapSeconds; // between seams
};

// A span of the play to sound, in the play's time.
struct LiveSegment {
    double silenceBefore = 0.0; // seconds of silence before it sounds
    double start = 0.0;
    std::optional<double> end; // where it stops; nothing: on until the player is stopped
    // Where the play's fade begins, when the segment reaches it: its sound falls linearly from
    // there to nothing at the play's length (LivePlay::gainAt); nothing: no fade in it.
    std::optional<double> fadeStart;
};

// Where the play is, for the line a player shows: "0:12.3 / 0:45.0  loop 0 pass 2 of 3".
struct LiveStatus {
    double seconds = 0.0; // the play's time
    std::optional<double> length; // where its sound ends; nothing: a loop for ever, unbounded
    std::optional<std::size_t> loop; // the innermost loop that plays (index into report.loops)
    unsigned pass = 0; // of that loop, from 1
    std::optional<unsigned> passes; // of that loop, when known
    bool fading = false; // past the passes of a loop for ever, in its fade
};

// "0:12.3": minutes and seconds to the tenth below, as --list's times are written.
std::string liveTimeText(double seconds);
// "0:12.3 / 0:45.0  loop 0 pass 2 of 3", "1:02.0  loop 1 pass 7", "0:03.1 / 0:04.0",
// "0:41.0 / 0:45.0  fading out".
std::string liveStatusText(const LiveStatus &status);

class LivePlay {
public:
    // The plan of `request`'s play of `melody`, which it plays from and which outlives it. A
    // play that cannot be made sets problem().
    LivePlay(TimedMelody &melody, const LiveRequest &request);

    // Why nothing plays, e.g. "the play jumps back 2 times, not 3", "--from 50 is past the
    // play's end at 0:45.000", or the play's own problem (PlaySequence::problem); "" when it
    // plays.
    const std::string &problem() const { return m_problem; }
    const std::vector<LiveSegment> &segments() const { return m_segments; }
    // Where the play's sound ends (its play and then its tail or fade); nothing when it loops
    // until it is stopped.
    std::optional<double> lengthSeconds() const { return m_length; }
    // Where the play itself ends, before the tail or fade; nothing when it loops on.
    std::optional<double> playEndSeconds() const { return m_playEnd; }
    // A play whose loops all end: where its sound ends, the play's end or a note's gate that
    // goes on past it (the End event's time); the tail follows it.
    std::optional<double> soundsUntilSeconds() const { return m_soundEnd; }
    // A loop for ever: where its first pass starts, and each pass's length.
    std::optional<double> foreverStartSeconds() const { return m_foreverStart; }
    std::optional<double> foreverPassSeconds() const { return m_foreverPass; }
    // The play times of the first jumps back, in order (those of a loop for ever up to the jump
    // from its first pass into its second).
    const std::vector<double> &jumpSeconds() const { return m_jumps; }

    // Where the play is at the play time `seconds`.
    LiveStatus status(double seconds) const;
    // The level of the sound at the play time `seconds`: 1, falling to 0 over the fade.
    double gainAt(double seconds) const;

    TimedMelody &melody() const { return m_melody; }
    // How each segment's events are played (LiveEvents).
    PlayOptions playOptions() const { return m_playOptions; }

private:
    // A pass of a loop, in the play's time.
    struct PassSpan {
        double start;
        double end;
        std::size_t loop;
        unsigned pass;
        std::optional<unsigned> passes;
        bool inForever; // in the loop for ever's first pass: again in each later one
    };
    struct JumpSeen {
        double seconds;
        std::size_t loop;
        bool inForever;
    };
    void survey();
    void plan(const LiveRequest &request);
    std::optional<double> jumpAt(unsigned jump) const; // from 1
    void addFinitePasses(const std::vector<JumpSeen> &jumps);
    std::optional<PassSpan> innermost(double seconds, bool inForever) const;

    TimedMelody &m_melody;
    std::string m_problem;
    PlayOptions m_playOptions;
    std::optional<unsigned> m_passes;
    std::vector<LiveSegment> m_segments;
    std::optional<double> m_length;
    std::optional<double> m_playEnd;
    std::optional<double> m_soundEnd;
    std::optional<std::size_t> m_foreverLoop;
    std::optional<double> m_foreverStart;
    std::optional<double> m_foreverPass;
    std::optional<double> m_fadeStart;
    std::vector<double> m_jumps; // those of a loop for ever's first pass end with its own
    std::size_t m_introJumps = 0; // of m_jumps, those before the loop for ever's first pass
    std::vector<PassSpan> m_spans; // finite loops' passes; a loop for ever's of its first pass
};

} // namespace tolvane::sound
