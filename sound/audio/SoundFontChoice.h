#pragma once

// Which SoundFont a render or a live play takes: tolvane-cli's --render and --play, and the
// window's Play button.

#include <optional>
#include <string>

namespace tolvane::sound {

// The SoundFont asked for, else the default one (defaultSoundFont), else Debian's link to the
// one installed (fallbackSoundFont), where that is there and the default is not; `fallback`
// then says so.
std::string chosenSoundFont(const std::optional<std::string> &asked, bool &fallback);

} // namespace tolvane::sound
