#pragma once

// tolvane-cli --render: each FILE's play as an audio file, NAME.wav (or .flac, .ogg) beside it
// or in --output's folder, and with --seams NAME.seams.wav too. A Linux feature: only a build
// with FluidSynth, libsndfile and libvorbis has it (TOLVANE_HAS_RENDER), and the render is a
// module of its own, loaded when the first FILE is rendered: a FILE fails, saying why, when it
// cannot be.

#include "OutputFiles.h"
#include "Printer.h"

#include <optional>
#include <string>

namespace tolvane::sound {
struct RenderModule;
}

namespace tolvane::cli {

// What the command line asked for, as given and checked.
struct RenderRequest {
    std::optional<std::string> outputFolder;
    std::optional<std::string> soundFont; // nothing: the default one
    std::string format = "wav";
    unsigned rate = 44100;
    double tailSeconds = 1.0;
    unsigned passes = 2;
    double fadeSeconds = 10.0;
    bool looped = false;
    std::optional<double> seamSeconds;
    unsigned maxMinutes = 60;
    std::optional<double> loudness; // LUFS; nothing: the render's default
    std::optional<double> gainDecibels; // a fixed gain instead of a loudness
};

// The options that take a value and go with --render only.
constexpr const char *renderValueOptions[] = { "--format", "--rate", "--tail", "--fade", "--seams",
    "--soundfont", "--loudness", "--gain" };
// The rates FluidSynth renders at.
constexpr unsigned lowestRate = 8000;
constexpr unsigned highestRate = 96000;
// The loudness a render may be brought to: from the meter's gate up to full scale.
constexpr double quietestLoudness = -70.0; // LUFS
constexpr double loudestLoudness = 0.0;
// A fixed gain: from all but silence to what clips at all but the quietest render.
constexpr double mostGainDecibels = 40.0;

// Sets one of renderValueOptions from its value as given; the usage error when it is not a
// value the option takes, else "".
std::string setRenderOption(
    RenderRequest &request, const std::string &option, const std::string &value);

// Why this tolvane-cli has no --render: a Windows build (a Linux feature) or a Linux one built
// without the libraries.
std::string renderMissingText();

#if TOLVANE_HAS_RENDER
// The render's module (sound/audio/RenderModuleLoader.h); nothing, and `why` (dlerror()'s
// reason, or how its build is not the program's) when it cannot be loaded.
const sound::RenderModule *loadRenderModule(std::string &why);

// The SoundFont asked for, else the default one, else Debian's link to the one installed, where
// that is there and the default is not; `fallback` then says so.
std::string chosenSoundFont(const RenderRequest &request, bool &fallback);

// One FILE's audio file, and its seam file; nothing else is written, not even the run log.
// True when every file asked for was written.
bool renderOne(const Printer &print, const std::string &fileName, const RenderRequest &request,
    WrittenFiles &written);
#endif

} // namespace tolvane::cli
