#pragma once

// The files that tolvane-cli writes from a melody (a MIDI file, an audio file, a seam file):
// their names beside the melody or in --output's folder, and the checks that keep one from
// replacing the melody itself, another FILE of the same call, or a file written before from
// another FILE of it.

#include "FileSystem.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::cli {

// FILE's output, as the user named FILE: its extension changed to `extension` (".mid"), beside
// it, or in `folder` when one is given.
std::string outputNameOf(const std::string &fileName, const std::optional<std::string> &folder,
    const std::string &extension);

// Why no file can be written into `folder`, --output's value: it is not there, or it is no
// folder; nothing when it is one, or may be (the system would not tell, and each save then says
// why it fails). The folder is not made: a mistyped name would put the files where no one
// looks for them.
std::optional<std::string> outputFolderProblem(const std::string &folder);

// Shared by the jobs of a call (--jobs): each call takes its turn.
class WrittenFiles {
public:
    // Before the first file is written: each FILE of the call (its full name, and as the user
    // named it), so that no output replaces a melody still to come or one that failed (a FILE
    // that is not a melody, such as an earlier output, may be replaced).
    void addMelody(const std::string &fullName, const std::string &fileName);
    // Why `outputName` (as the user named it) must not be written for the melody whose full
    // name is `fullName`: it is the melody itself or another FILE of the call, or it was
    // written before in this call. "its MIDI file song.mid would replace the melody itself:
    // not written"; nothing when it may be written. `what` names the kind of file ("MIDI file").
    std::optional<std::string> clash(const std::string &fullName, const std::string &outputName,
        const std::string &fullOutputName, const std::string &what) const;
    // After `fullOutputName` was written for `fileName`.
    void add(const std::string &fullOutputName, const std::string &fileName);

private:
    struct Melody {
        FileIdentity identity;
        std::string fileName; // as the user named it
        std::string fullName;
    };
    std::vector<Melody> m_melodies;
    std::vector<std::pair<FileIdentity, std::string>> m_written; // by identity, with the FILE
    mutable std::mutex m_mutex;
};

} // namespace tolvane::cli
