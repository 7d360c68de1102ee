#include "WinmmOutput.h"

#include "WideText.h"
#include "Winmm.h"

#include <system_error>

namespace tolvane::sound {

std::string midiOutErrorText(MMRESULT error)
{
    wchar_t text[MAXERRORLENGTH] = {};
    std::string words;
    if (winmm().midiOutGetErrorTextW(error, text, MAXERRORLENGTH) == MMSYSERR_NOERROR)
        words = toUtf8(text);
    if (words.empty())
        words = "unknown error";
    return words + " (error " + std::to_string(error) + ")";
}

WinmmOutput::WinmmOutput()
{
    const Winmm *functions = nullptr;
    try {
        functions = &winmm();
    } catch (const std::system_error &error) {
        throw NoLiveOutput(std::string("no MIDI output: ") + error.what());
    }
    const MMRESULT opened = functions->midiOutOpen(&m_device, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        m_device = nullptr;
        throw NoLiveOutput(
            "cannot open the MIDI output (the MIDI mapper): " + midiOutErrorText(opened));
    }
}

WinmmOutput::~WinmmOutput()
{
    silence(*this);
    // Also ends what the mapper's synthesizer holds that no channel message reaches.
    winmm().midiOutReset(m_device);
    winmm().midiOutClose(m_device);
}

void WinmmOutput::send(std::uint32_t message)
{
    // A message the device refuses is lost, as a note on a busy MIDI cable is: the play goes
    // on in time rather than stop.
    winmm().midiOutShortMsg(m_device, message);
}

} // namespace tolvane::sound
