#pragma once

// A melody's play sounded live (Linux): the plan of LivePlay.h rendered by our own Synthesizer,
// its events placed at their frames as the render places them, and pulled by FluidSynth's own
// audio driver (PulseAudio by default, or another of its drivers), so that what is heard is what
// --render writes. The player sounds on FluidSynth's audio thread; the thread that started it
// may ask where it is, stop it and wait for its end from any thread.

#include "LivePlay.h"
#include "MldReader.h"
#include "Render.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvane::sound {

constexpr char defaultAudioDriver[] = "pulseaudio";

struct LiveOptions {
    std::string soundFont = defaultSoundFont;
    unsigned rate = 44100;
    std::string audioDriver = defaultAudioDriver; // one of FluidSynth's: alsa, jack, sdl2, ...
    LiveRequest request;
    // Called once when the play has finished: on the audio thread when its sound ended by
    // itself and the output played it out, on the stopping thread when it was stopped. It must
    // not destroy the player (a window posts itself a message instead).
    std::function<void()> finished;
};

// No sound output: FluidSynth's driver could not be opened (no audio server, no device, a
// device in use), or it stopped while playing; the message says which driver and the system's
// reason, as FluidSynth logged it.
class AudioOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LivePlayer {
public:
    virtual ~LivePlayer() = default; // stops the sound at once and closes the output

    // From any thread: no more sound is made, and the play counts as finished; what the output
    // still holds stops when the player goes and closes it.
    virtual void stop() = 0;
    // Sleeps up to `seconds`, less when the play finishes meanwhile; true once it has finished.
    virtual bool waitFor(double seconds) = 0;
    virtual bool finished() const = 0;
    // Where the play is, from any thread: the play time last sounded.
    virtual LiveStatus status() const = 0;
    // Why the output stopped while it played ("" when it did not): the sound ended there.
    virtual std::string failure() const = 0;
};

enum class LiveOutcome {
    Plays, // `player` sounds
    StructureError, // the walk stopped at `end`
    Unplayable, // `why`: the play cannot be timed, or the request cannot be met (LivePlay)
};

struct LiveStart {
    LiveOutcome outcome = LiveOutcome::Plays;
    WalkEnd end;
    std::string why;
    std::unique_ptr<LivePlayer> player;
};

// Reads `melodyName` (a full name) and its loop-count file, plans the play and starts it.
// Raises SoundFontError, SettingError, AudioOutputError, std::system_error for a file that
// cannot be read, std::bad_alloc.
LiveStart startLivePlay(const std::string &melodyName, const LiveOptions &options);

} // namespace tolvane::sound
