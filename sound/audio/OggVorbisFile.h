#pragma once

// OGG Vorbis through libvorbis and libogg, with a loop as the comments LOOPSTART and LOOPLENGTH
// (in frames), the convention of RPG Maker and many game engines.

#include "AudioFile.h"

namespace tolvane::sound {

// `tags` as the comments TITLE, COPYRIGHT and DATE.
std::unique_ptr<AudioWriter> openOggVorbisWriter(
    StreamedSave &save, unsigned rate, const std::optional<AudioLoop> &loop, const AudioTags &tags);

} // namespace tolvane::sound
