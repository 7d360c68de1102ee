#pragma once

// A melody's play rendered to an audio file (Linux): the melody and its loop-count file read as
// a run reads them, played as its loop points say through FluidSynth, and the file streamed into
// a fresh file that is renamed over the name at the end (never partial, never written through a
// link, removed on any failure or interrupt), the melody untouched. No run log, no copy.

#include "AudioFile.h"
#include "ClickScore.h"
#include "Descriptor.h"
#include "GainStage.h"
#include "MldReader.h"
#include "RenderPlan.h"
#include "TimedMelody.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::sound {

// Where Debian's fluid-soundfont-gm puts its General MIDI SoundFont.
constexpr char defaultSoundFont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr char defaultSoundFontPackage[] = "fluid-soundfont-gm";
// Debian's link to the General MIDI SoundFont installed (the alternatives' default-GM.sf2): what
// the render takes when the default is not there.
constexpr char fallbackSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

struct RenderOptions {
    std::string soundFont = defaultSoundFont;
    AudioFormat format = AudioFormat::Wav;
    unsigned rate = 44100;
    double tailSeconds = 1.0; // after a play whose loops all end
    unsigned passes = 2; // of a loop for ever, before its fade
    double fadeSeconds = 10.0;
    bool looped = false; // the play up to the end of a pass, tagged as looping over that pass
    double maxSeconds = 60 * 60.0; // a longer file is not rendered
    // The file's one gain: what brings it to `loudness` LUFS integrated (its true peak at most
    // truePeakCeiling, the gain lowered where the two conflict), or a fixed `gainDecibels`
    // instead, with nothing measured (0: FluidSynth's own level, to the bit).
    double loudness = defaultLoudness;
    std::optional<double> gainDecibels;
    std::function<void(double share)> progress; // now and then, the share rendered, 0 to 1
};

enum class RenderOutcome {
    Written,
    StructureError, // the walk stopped at `end`
    Unplayable, // `why`: a time the clock does not know, or loops past counting
    NotForever, // --looped, but no loop plays for ever
    TooLong, // the file would last longer than maxSeconds
    TooLarge, // a WAV past 4 GiB
    NoRoom, // `neededBytes` are more than the `freeBytes` left where it goes
};

struct RenderResult {
    RenderOutcome outcome = RenderOutcome::Written;
    WalkEnd end;
    std::string why;
    RenderPlan plan;
    std::uint64_t neededBytes = 0; // the file, and the frames held while they are measured
    std::uint64_t heldBytes = 0; // of those, the frames held
    std::uint64_t freeBytes = 0;
    bool silent = false; // written, but not a sample sounds
    Level level; // what the play measured, and the gain of the file
    // Looped: the file's loop is a pass like every later one. Not so when what rings on from
    // before it outlasts RenderPlan::mostLoopPasses passes: then it may click where it wraps.
    bool loopRepeats = true;
    std::vector<std::uint64_t> seams; // the frames of the file where the play jumps back
    std::optional<AudioLoop> loop; // of a looped file
    // The file as written, open for reading: the seam file reads it here, not by its name, which
    // another program may have given to another file since.
    std::shared_ptr<const Descriptor> written;
};

// Renders `melody` into `audioName`: every take of the render plays from the one read and walk.
// Raises SoundFontError for a SoundFont that cannot be used, std::system_error for a file that
// cannot be saved (naming it), std::runtime_error for a format the libraries refuse,
// std::bad_alloc.
RenderResult renderMelody(
    TimedMelody &melody, const std::string &audioName, const RenderOptions &options);
// The same for the melody `melodyName` (a full name), read first; raises also for a file that
// cannot be read.
RenderResult renderMelody(
    const std::string &melodyName, const std::string &audioName, const RenderOptions &options);

// A seam of the file and how loud it clicks (ClickScore.h): nothing for a seam too near the
// file's start for the score's windows.
struct SeamScore {
    std::uint64_t frame; // of the audio file
    std::optional<ClickScore> click;
};

struct SeamsResult {
    RenderOutcome outcome = RenderOutcome::Written; // or TooLarge, NoRoom
    std::size_t seams = 0; // in the file; 0: the play never jumps back, and there is no file
    std::vector<SeamScore> scores; // one for each seam in the file, in order
    std::uint64_t neededBytes = 0;
    std::uint64_t freeBytes = 0;
};

// The seam file of a render written into `audioName` (read from render.written; the name is for
// messages), `seconds` either side of each seam, saved as the audio file is. Raises as
// renderMelody does.
SeamsResult renderSeams(const RenderResult &render, const std::string &audioName,
    const std::string &seamName, double seconds);

} // namespace tolvane::sound
