#pragma once

// The operating system's part of the platform layer: everything that differs between a
// POSIX system and Windows lives behind these few calls.

#include "ByteBlock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// Bytes that lie elsewhere, not owned.
struct ByteSpan {
    const std::uint8_t *data;
    std::size_t size;
};

// A whole file read into memory.
struct FileBytes {
    ByteBlock data;
    std::size_t size = 0;
};

// Reads the whole named file. Raises std::system_error naming the file and the system's
// reason when it cannot be opened or read (a folder cannot be opened), std::bad_alloc when
// it does not fit in memory.
FileBytes readWholeFile(const std::string &fileName);

// Creates or replaces the named file with the given bytes. The bytes go to a fresh,
// exclusively created file in the same folder (TemporaryFile.h: on Linux one without a name
// until it is closed), which is then renamed over the name, and the folder is flushed (on POSIX
// systems) so that the new file keeps its name across a power cut:
// on any failure before the rename that file is removed and an earlier file of the name is
// untouched. A flush of the folder that fails after the rename fails the save too, although
// the new file is in place, since its name may not survive a power cut. A link of that name is
// replaced, never written through; a replaced file keeps its permission bits, and one the user
// may not write is not replaced (the save fails, as a plain create would).
// When the folder cannot be written but an existing file of the name can, the bytes are
// written into that file in place, as a plain create would: then a failure can leave it
// partly written. Never so when it is not a regular file of its own: a link, or the same file
// as `sourceName` (the file the bytes came from; "" for none). Raises std::system_error.
void replaceFile(const std::string &fileName, const std::uint8_t *data, std::size_t size,
    const std::string &sourceName);
// The same with the bytes in pieces, written one after the other, for a file built in parts.
void replaceFile(const std::string &fileName, const std::vector<ByteSpan> &pieces,
    const std::string &sourceName);

class TemporaryFile;

// A save as replaceFile makes it, for bytes that come as a stream too large to hold whole (the
// MIDI file, and on POSIX systems the render to audio): they are written into a fresh file in
// the target's folder, which commit() flushes and renames over the name (on POSIX systems
// flushing the folder, and keeping the permission bits of a file it replaces). Until then the
// name is untouched, and the fresh file is removed when the object goes or the program is
// interrupted (on Linux it has no name until the commit, so that a program killed outright
// leaves nothing either: TemporaryFile.h). Unlike replaceFile it never writes into the file in
// place: a folder that cannot be written fails the save, so nothing is ever left partly written.
class StreamedSave {
public:
    // Raises std::system_error naming `fileName` when the fresh file cannot be made, or when a
    // file of that name is there that this user may not write (a plain create would fail). Its
    // every failure reads as the _lp copy's and the MIDI file's do: "Cannot save "NAME": why".
    explicit StreamedSave(const std::string &fileName);
    ~StreamedSave();
    StreamedSave(const StreamedSave &) = delete;
    StreamedSave &operator=(const StreamedSave &) = delete;

#ifndef _WIN32
    // The fresh file, open for writing and reading, at its start.
    int descriptor() const;
#endif
    // Writes the bytes at the end of those written; raises std::system_error naming the file.
    void write(const void *data, std::size_t size);
    // Writes the bytes over some already written, from `offset`: a field known only at the end,
    // such as a length. The next write() still goes at the end. Raises as write() does.
    void writeAt(std::uint64_t offset, const void *data, std::size_t size);
    // Raises std::system_error naming the file; after it, the save is done.
    void commit();
#ifndef _WIN32
    // Raises std::system_error for a failure of the save's own writing (errno `error`), naming
    // the file as the user named it, not the fresh file.
    [[noreturn]] void fail(int error) const;
#endif

private:
    std::string m_fileName;
#ifndef _WIN32
    int m_keptMode = -1; // of the file replaced; -1: none
#endif
    std::unique_ptr<TemporaryFile> m_temporary;
};

#ifndef _WIN32

// The bytes an ordinary user may still write in the file system that holds `folder` ("" for the
// working folder); nothing when the system cannot tell.
std::optional<std::uint64_t> freeBytes(const std::string &folder);
#endif

// What tells two names of one file from the names of two: the device (on Windows the
// volume's serial number) and the file's number there. Of the name itself: a link is not
// followed. Nothing when the name cannot be looked up (no such file).
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t file;
    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && file == other.file;
    }
};
std::optional<FileIdentity> fileIdentity(const std::string &fileName);

// Appends bytes to the named file, creating it, empty, when no file of that name exists, and
// closes it again. Raises std::system_error on any failure.
void appendToFile(const std::string &fileName, const char *data, std::size_t size);

// True when something that is not a folder has this name.
bool fileExists(const std::string &fileName);

// What has the name: a folder (or a link to one), nothing (or a folder on its way that is not
// there), something that is no folder, or what the system would not tell (no access).
enum class FolderState { Folder, Missing, NotAFolder, Unknown };
FolderState folderState(const std::string &name);

// Removes the named file; false when that failed.
bool deleteFile(const std::string &fileName);

// The name as a full file name: a relative name is taken from the working folder; "" stays
// "". Raises std::system_error naming the file when the working folder cannot be found.
std::string absoluteFileName(const std::string &fileName);

// The full file name of the running program, as the system reports it when first asked.
std::string programFileName();

} // namespace tolvane
