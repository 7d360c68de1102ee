/*
 * Picks a SoundFont name; an asked one is returned unchecked, and the default is returned even
 * when neither file exists.
 */
#include "SoundFontChoice.h"

#include "FileSystem.h"
#include "Render.h"

namespace tolvane::sound {

std::string chosenSoundFont(const std::optional<std::string> &asked, bool &fallback)
{
    fallback = false;
    if (asked)
        return *asked;
    if (!fileExists(defaultSoundFont) && fileExists(fallbackSoundFont)) {
        fallback = true;
        return fallbackSoundFont;
    }
    return defaultSoundFont;
}

} // namespace tolvane::sound
