#pragma once

// A FLAC file's loop, as the Vorbis comments LOOPSTART and LOOPLENGTH (in frames) that vgmstream
// and many game engines read. libsndfile writes a FLAC's comments only for its own fixed tags
// (title, artist, ...), so the loop's are added with libFLAC's metadata interface, into the
// save's fresh file once libsndfile has completed it and before it is renamed into place. Every
// comment already there is kept; a LOOPSTART or LOOPLENGTH already there is replaced.
//
// libsndfile leaves no padding after its comments, so longer ones make a new file: libFLAC
// writes it after the completed one's end, in the same fresh file, and it is then moved down over
// it. For a moment the save takes the room of both (largestSaveBytes), and no second file is made.

#include "AudioFile.h"

namespace tolvane::sound {

// Raises std::system_error through `save` when its file cannot be read or written, std::bad_alloc,
// and std::runtime_error with libFLAC's reason when it holds no FLAC stream that libFLAC can tag.
void writeFlacLoop(StreamedSave &save, const AudioLoop &loop);

} // namespace tolvane::sound
