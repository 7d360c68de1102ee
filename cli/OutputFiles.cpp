#include "OutputFiles.h"

#include "FileNames.h"

namespace tolvane::cli {

std::string outputNameOf(const std::string &fileName, const std::optional<std::string> &folder,
    const std::string &extension)
{
    if (!folder)
        return changeFileExt(fileName, extension);
    std::string path = *folder;
#ifdef _WIN32
    // Windows takes "/" between folders too, as a user may type it.
    constexpr char delimiter = '\\';
    const std::string name = fileName.substr(fileName.find_last_of("\\/:") + 1);
#else
    constexpr char delimiter = '/';
    const std::string name = extractFileName(fileName);
#endif
    if (!path.empty() && !isPathDelimiter(path.back()) && path.back() != '/')
        path += delimiter;
    return path + changeFileExt(name, extension);
}

std::optional<std::string> WrittenFiles::clash(const std::string &fullName,
    const std::string &outputName, const std::string &fullOutputName, const std::string &what) const
{
    const std::optional<FileIdentity> target = fileIdentity(fullOutputName);
    if (!target)
        return std::nullopt;
    if (target == fileIdentity(fullName))
        return "its " + what + " " + outputName + " would replace the melody itself: not written";
    for (const auto &[identity, melody] : m_melodies) {
        if (identity == *target)
            return "its " + what + " " + outputName + " would replace the melody " + melody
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
    if (const std::optional<FileIdentity> identity = fileIdentity(fullName))
        m_melodies.emplace_back(*identity, fileName);
}

void WrittenFiles::add(const std::string &fullOutputName, const std::string &fileName)
{
    if (const std::optional<FileIdentity> identity = fileIdentity(fullOutputName))
        m_written.emplace_back(*identity, fileName);
}

} // namespace tolvane::cli
