#pragma once

// Real files for the tests: a fresh temporary folder per test, whole-file reads and writes.
// Names are UTF-8, as in the program; on Windows a std::filesystem::path takes them through
// u8path(), since its plain narrow strings are neither UTF-8 nor the ANSI code page there.

#include "MldBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::test {

// A UTF-8 name as a path. On Windows a long full name (a folder's limit is 248 characters)
// goes in the "\\?\" form, which the plain names of the C library cannot pass otherwise.
inline std::filesystem::path pathOf(const std::string &fileName)
{
#ifdef _WIN32
    if (fileName.size() >= 248 && fileName.size() > 2 && fileName[1] == ':' && fileName[2] == '\\')
        return std::filesystem::u8path("\\\\?\\" + fileName);
#endif
    return std::filesystem::u8path(fileName);
}

// The fresh files that a save writes before it renames them (".tolvane-" and digits), left in
// `folder` (UTF-8): none once every save has ended, however it ended.
inline std::vector<std::string> saveLeftovers(const std::string &folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry &entry :
        std::filesystem::directory_iterator(pathOf(folder))) {
        const std::string name = entry.path().filename().u8string();
        if (name.rfind(".tolvane-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

class TempDir {
public:
    // A random name, and create_directory reports whether it made the folder itself, so no
    // two tests (nor another program) ever share one.
    TempDir()
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = base / ("tolvane-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // A name in the folder; "/" in `name` becomes the system's delimiter.
    std::string file(const std::string &name) const
    {
        return (m_path / pathOf(name)).make_preferred().u8string();
    }
    // Names of everything in the folder, sorted.
    std::vector<std::string> list() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string &fileName, const std::string &bytes)
{
    std::ofstream out(pathOf(fileName), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + fileName);
}

inline void writeFile(const std::string &fileName, const Bytes &bytes)
{
    writeFile(fileName, std::string(bytes.begin(), bytes.end()));
}

inline std::string readFile(const std::string &fileName)
{
    std::ifstream in(pathOf(fileName), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + fileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes readBytes(const std::string &fileName)
{
    std::string text = readFile(fileName);
    return Bytes(text.begin(), text.end());
}

// A melody far larger than any real one: `notes` note events of 64 KiB each (note extension
// 65533) in one track, then a loop start and a loop end as its last eight bytes. The zeros are
// a hole in the file, made by resizing it, so writing it costs nothing.
inline void writeLargeMelody(const std::string &fileName, std::uintmax_t notes)
{
    constexpr std::uint16_t extension = 65533;
    const Bytes markers = concat({ loopStart(), loopEnd() });
    const std::uintmax_t trackLength = notes * (3 + extension) + markers.size();
    const Bytes head = MldBuilder()
                           .noteExtension(extension)
                           .track({}, static_cast<std::uint32_t>(trackLength))
                           .build();
    writeFile(fileName, head);
    std::filesystem::resize_file(pathOf(fileName), head.size() + trackLength - markers.size());
    std::ofstream out(pathOf(fileName), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char *>(markers.data()),
        static_cast<std::streamsize>(markers.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + fileName);
}

} // namespace tolvane::test
