#pragma once

// The system's multimedia library, winmm.dll, for MIDI output and the timer's resolution
// (Windows only). The programs do not import it: winmm is none of the DLLs that Windows always
// takes from the system folder, so an import would be looked for first in the program's
// folder, which is writable by design (the run log lies there). Loaded here, it comes from the
// system folder and nowhere else, and only when a play needs it.

#include "WindowsApi.h"

#include <mmsystem.h>

namespace tolvane::sound {

struct Winmm {
    decltype(&::midiOutOpen) midiOutOpen = nullptr;
    decltype(&::midiOutShortMsg) midiOutShortMsg = nullptr;
    decltype(&::midiOutReset) midiOutReset = nullptr;
    decltype(&::midiOutClose) midiOutClose = nullptr;
    decltype(&::midiOutGetErrorTextW) midiOutGetErrorTextW = nullptr;
    decltype(&::timeBeginPeriod) timeBeginPeriod = nullptr;
    decltype(&::timeEndPeriod) timeEndPeriod = nullptr;
};

// The library's functions, loaded once; raises std::system_error (with the system's reason)
// when it cannot be loaded or lacks one of them.
const Winmm &winmm();

} // namespace tolvane::sound
