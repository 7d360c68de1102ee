#pragma once

// The system's MIDI output (Windows only): the MIDI mapper, which sends to the synthesizer the
// system is set to (the Microsoft GS Wavetable Synth on every Windows), through winmm's
// midiOut functions. No library of ours and no SoundFont: the system's own sounds.

#include "LiveOutput.h"

#include "WindowsApi.h"

#include <mmsystem.h>

#include <stdexcept>
#include <string>

namespace tolvane::sound {

// There is no output to play through: no MIDI device, a device in use, a system without the
// multimedia library. what() says so with the system's reason, in UTF-8.
class NoLiveOutput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WinmmOutput final : public LiveOutput {
public:
    // Opens the MIDI mapper; raises NoLiveOutput when it cannot.
    WinmmOutput();
    // Every note off and every controller reset (silence()), then the device closed.
    ~WinmmOutput() override;
    WinmmOutput(const WinmmOutput &) = delete;
    WinmmOutput &operator=(const WinmmOutput &) = delete;

    void send(std::uint32_t message) override;

private:
    HMIDIOUT m_device = nullptr;
};

// The system's words for a midiOut error code (midiOutGetErrorTextW), in UTF-8, with the code.
std::string midiOutErrorText(MMRESULT error);

} // namespace tolvane::sound
