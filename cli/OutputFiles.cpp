/*
 * Works out where an output goes and guards what is there already. Files are compared by their
 * identity on disk, not by name, so two spellings of one path count as the same file. The melodies
 * must be added before the first clash call; then each output goes through clash, is saved, and is
 * passed to add, so that later calls know it. One mutex guards both lists.
 */
#include "OutputFiles.h"

#include "FileNames.h"
#include "MldFormat.h"

#include <cstring>
#include <system_error>

namespace tolvane::cli {

namespace {

    // Whether the file begins as a melody does; an earlier output given as a FILE too (a MIDI
    // or audio file) does not, and may be replaced. One that cannot be read is kept as one.
    bool isMelody(const std::string &fullName)
    {
        try {
            const FileBytes bytes = readWholeFile(fullName);
            // The size is tested first, so a file shorter than the tag is not compared past its
            // end.
            return bytes.size >= mld::tagSize
                && std::memcmp(bytes.data.get(), mld::melodyTag, mld::tagSize) == 0;
        } catch (const std::system_error &) {
            return true;
        }
    }

} // namespace

std::string outputNameOf(const std::string &fileName, const std::optional<std::string> &folder,
    const std::string &extension)
{
    if (!folder)
        return changeFileExt(fileName, extension);
    std::string path = *folder;
#ifdef _WIN32
    // Windows takes "/" between folders too, as a user may type it.
    constexpr char delimiter = '\\';
    // With no delimiter find_last_of gives npos, and adding 1 makes it 0, so the whole name is
    // taken.
    const std::string name = fileName.substr(fileName.find_last_of("\\/:") + 1);
#else
    constexpr char delimiter = '/';
    const std::string name = extractFileName(fileName);
#endif
    // An empty folder stays empty and means the working folder; a delimiter added to it would mean
    // the root.
    if (!path.empty() && !isPathDelimiter(path.back()) && path.back() != '/')
        path += delimiter;
    return path + changeFileExt(name, extension);
}

std::optional<std::string> outputFolderProblem(const std::string &folder)
{
    if (folder.empty())
        return std::nullopt; // the working folder
    switch (folderState(folder)) {
    case FolderState::Missing:
        return "the folder " + folder + ", given with --output, does not exist";
    case FolderState::NotAFolder:
        return folder + ", given with --output, is not a folder";
    case FolderState::Folder:
    case FolderState::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> WrittenFiles::clash(const std::string &fullName,
    const std::string &outputName, const std::string &fullOutputName, const std::string &what) const
{
    // Without an identity for the target there is nothing to compare, so no clash is reported.
    const std::optional<FileIdentity> target = fileIdentity(fullOutputName);
    if (!target)
        return std::nullopt;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (target == fileIdentity(fullName))
        return "its " + what + " " + outputName + " would replace the melody itself: not written";
    for (const Melody &melody : m_melodies) {
        if (melody.identity == *target && isMelody(melody.fullName))
            return "its " + what + " " + outputName + " would replace the melody " + melody.fileName
                + ", given too: not written";
    }
    for (const auto &[identity, source] : m_written) {
        if (identity == *target)
            return "its " + what + " " + outputName + " is that of " + source
                + ", written before: not written over it";
    }
    return std::nullopt;
}

void WrittenFiles::addMelody(const std::string &fullName, const std::string &fileName)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::optional<FileIdentity> identity = fileIdentity(fullName))
        m_melodies.push_back(Melody { *identity, fileName, fullName });
}

// The identity is looked up on disk here, so the file must exist by now. With --output out,
// a/song.mld and b/song.mld both lead to out/song.mid, and clash then refuses the second.
void WrittenFiles::add(const std::string &fullOutputName, const std::string &fileName)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::optional<FileIdentity> identity = fileIdentity(fullOutputName))
        m_written.emplace_back(*identity, fileName);
}

} // namespace tolvane::cli
