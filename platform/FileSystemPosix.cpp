#include "FileSystem.h"

#include "Descriptor.h"
#include "FileNames.h"
#include "TemporaryFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace tolvane {

namespace {

    [[noreturn]] void raise(int error, const char *what, const std::string &fileName)
    {
        throw std::system_error(
            error, std::generic_category(), std::string(what) + " \"" + fileName + "\"");
    }

    bool writeAll(int fd, const char *data, std::size_t size);

    bool writeAll(int fd, const std::vector<ByteSpan> &pieces)
    {
        for (const ByteSpan &piece : pieces) {
            if (!writeAll(fd, reinterpret_cast<const char *>(piece.data), piece.size))
                return false;
        }
        return true;
    }

    bool writeAll(int fd, const char *data, std::size_t size)
    {
        while (size > 0) {
            ssize_t written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Errors that only say a file system has no such thing: a flush on a file system that keeps
    // nothing to flush, or a mode on a vfat or CIFS mount. They do not fail a save.
    bool notSupportedHere(int error)
    {
        return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
    }

    bool modeNotSupportedHere(int error) { return error == EPERM || notSupportedHere(error); }

    bool isPermissionError(int error)
    {
        return error == EACCES || error == EPERM || error == EROFS;
    }

    int flush(int fd) { return ::fsync(fd) != 0 && !notSupportedHere(errno) ? -1 : 0; }

    // After a rename: the folder's entry is flushed too, so that the copy keeps its name across a
    // power cut. A folder that cannot be opened for reading (write and search only) cannot be
    // flushed by this user; the save has done what it can then. 0, or -1 with errno set.
    int flushFolder(const std::string &fileName)
    {
        const std::string folder = extractFilePath(fileName);
        Descriptor fd(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0)
            return isPermissionError(errno) ? 0 : -1;
        return flush(fd.get());
    }

    // What a failed save says before its file's name: replaceFile's callers put their own words
    // ("Cannot save") in place of its plain ones; a streamed save says them itself.
    constexpr char plainFailure[] = "Cannot create file";
    constexpr char streamedFailure[] = "Cannot save";

    // The file a plain create would open when it replaces `fileName`: its mode, when it is a
    // regular file there (a link is replaced, never followed). Raises, saying `failed`, when the
    // user may not write it, as such a create would fail.
    std::optional<mode_t> replacedFileMode(const std::string &fileName, const char *failed)
    {
        struct stat existing { };
        if (::lstat(fileName.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
            return std::nullopt;
        // Opened without O_TRUNC and closed at once: nothing about the file changes.
        Descriptor probe(::open(fileName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (probe.get() < 0) {
            if (isPermissionError(errno))
                raise(errno, failed, fileName);
            return std::nullopt; // gone meanwhile, or no longer a file: it is replaced as it is
        }
        if (::fstat(probe.get(), &existing) != 0 || !S_ISREG(existing.st_mode))
            return std::nullopt;
        return static_cast<mode_t>(existing.st_mode & 0777);
    }

    // For a folder that cannot be written: the bytes go into the existing file of the name, as a
    // plain create would write them, but only when that is a regular file of its own: not reached
    // through a link, and not the same file as `sourceName`. False when it is not such a file.
    bool writeInPlace(const std::string &fileName, const std::vector<ByteSpan> &pieces,
        const std::string &sourceName)
    {
        Descriptor fd(::open(fileName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0)
            return false;
        // The opened file itself is checked, so it cannot be swapped for another after the test.
        struct stat target { };
        if (::fstat(fd.get(), &target) != 0 || !S_ISREG(target.st_mode))
            return false;
        if (!sourceName.empty()) {
            struct stat source { };
            if (::stat(sourceName.c_str(), &source) != 0)
                return false; // cannot be told apart from the output
            if (source.st_dev == target.st_dev && source.st_ino == target.st_ino)
                return false;
        }
        if (::ftruncate(fd.get(), 0) != 0)
            raise(errno, plainFailure, fileName);
        if (!writeAll(fd.get(), pieces))
            raise(errno, plainFailure, fileName);
        if (flush(fd.get()) != 0)
            raise(errno, plainFailure, fileName);
        if (fd.close() != 0)
            raise(errno, plainFailure, fileName);
        return true;
    }

    // The end of every save through a fresh file: the kept mode, a flush, the rename over the
    // name, a flush of the folder. The fresh file is removed as `temporary` goes, unless renamed.
    void commitTemporary(TemporaryFile &temporary, const std::optional<mode_t> &keptMode,
        const std::string &fileName, const char *failed)
    {
        if (keptMode && ::fchmod(temporary.descriptor(), *keptMode) != 0
            && !modeNotSupportedHere(errno))
            raise(errno, failed, fileName);
        if (flush(temporary.descriptor()) != 0)
            raise(errno, failed, fileName);
        if (!temporary.close())
            raise(errno, failed, fileName);
        if (!temporary.renameTo(fileName))
            raise(errno, failed, fileName);
        if (flushFolder(fileName) != 0)
            raise(errno, failed, fileName);
    }

} // namespace

FileBytes readWholeFile(const std::string &fileName)
{
    // Non-blocking, so that a FIFO without a writer opens at once instead of hanging the run;
    // it has no size, so it reads as empty. Regular files ignore the flag.
    Descriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        raise(errno, "Cannot open file", fileName);
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        raise(errno, "Cannot open file", fileName);
    if (S_ISDIR(info.st_mode))
        raise(EISDIR, "Cannot open file", fileName);

    FileBytes bytes;
    bytes.size = static_cast<std::size_t>(info.st_size);
    bytes.data = allocateByteBlock(bytes.size);
    std::size_t done = 0;
    while (done < bytes.size) {
        ssize_t got = ::read(fd.get(), bytes.data.get() + done, bytes.size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            raise(errno, "Cannot read file", fileName);
        }
        if (got == 0)
            break; // the file shrank while being read: keep what is there
        done += static_cast<std::size_t>(got);
    }
    bytes.size = done;
    return bytes;
}

void replaceFile(const std::string &fileName, const std::uint8_t *data, std::size_t size,
    const std::string &sourceName)
{
    replaceFile(fileName, std::vector<ByteSpan> { ByteSpan { data, size } }, sourceName);
}

void replaceFile(
    const std::string &fileName, const std::vector<ByteSpan> &pieces, const std::string &sourceName)
{
    const std::optional<mode_t> keptMode = replacedFileMode(fileName, plainFailure);
    TemporaryFile temporary(extractFilePath(fileName));
    if (temporary.descriptor() < 0) {
        const int error = temporary.error();
        if ((error == EACCES || error == EPERM) && writeInPlace(fileName, pieces, sourceName))
            return;
        raise(error, plainFailure, fileName);
    }

    if (!writeAll(temporary.descriptor(), pieces))
        raise(errno, plainFailure, fileName);
    commitTemporary(temporary, keptMode, fileName, plainFailure);
}

StreamedSave::StreamedSave(const std::string &fileName)
    : m_fileName(fileName)
{
    if (const std::optional<mode_t> kept = replacedFileMode(fileName, streamedFailure))
        m_keptMode = static_cast<int>(*kept);
    m_temporary = std::make_unique<TemporaryFile>(extractFilePath(fileName));
    if (m_temporary->descriptor() < 0)
        fail(m_temporary->error());
}

StreamedSave::~StreamedSave() = default;

int StreamedSave::descriptor() const { return m_temporary->descriptor(); }

void StreamedSave::write(const void *data, std::size_t size)
{
    if (!writeAll(m_temporary->descriptor(), static_cast<const char *>(data), size))
        fail(errno);
}

void StreamedSave::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written
            = ::pwrite(m_temporary->descriptor(), bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail(written < 0 ? errno : EIO);
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void StreamedSave::commit()
{
    std::optional<mode_t> keptMode;
    if (m_keptMode >= 0)
        keptMode = static_cast<mode_t>(m_keptMode);
    commitTemporary(*m_temporary, keptMode, m_fileName, streamedFailure);
}

void StreamedSave::fail(int error) const { raise(error, streamedFailure, m_fileName); }

std::optional<std::uint64_t> freeBytes(const std::string &folder)
{
    struct statvfs info { };
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void appendToFile(const std::string &fileName, const char *data, std::size_t size)
{
    // One call both opens an existing file at its end and creates a missing one: the run log
    // comes here for every line, and a test for the file before opening it doubled the cost.
    // Non-blocking, so that a FIFO without a reader fails at once (ENXIO) instead of hanging.
    Descriptor fd(
        ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_APPEND, 0666));
    if (fd.get() < 0) {
        const int error = errno;
        raise(error, fileExists(fileName) ? "Cannot open file" : "Cannot create file", fileName);
    }
    if (!writeAll(fd.get(), data, size))
        raise(errno, "Cannot write file", fileName);
    if (fd.close() != 0)
        raise(errno, "Cannot write file", fileName);
}

bool fileExists(const std::string &fileName)
{
    struct stat info { };
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

FolderState folderState(const std::string &name)
{
    struct stat info { };
    if (::stat(name.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? FolderState::Folder : FolderState::NotAFolder;
    if (errno == ENOENT)
        return FolderState::Missing;
    // A file on the way ("song.mld/out"): the name is no folder.
    return errno == ENOTDIR ? FolderState::NotAFolder : FolderState::Unknown;
}

std::optional<FileIdentity> fileIdentity(const std::string &fileName)
{
    struct stat info { };
    if (::lstat(fileName.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity { static_cast<std::uint64_t>(info.st_dev),
        static_cast<std::uint64_t>(info.st_ino) };
}

bool deleteFile(const std::string &fileName) { return ::unlink(fileName.c_str()) == 0; }

std::string absoluteFileName(const std::string &fileName)
{
    // An empty name names no file: it stays empty, so that opening it fails as for any
    // missing file. Not std::filesystem, whose errors name no file of ours.
    if (fileName.empty() || fileName.front() == '/')
        return fileName;
    std::string folder(PATH_MAX, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            raise(errno, "Cannot open file", fileName);
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + fileName;
}

std::string programFileName()
{
    // The running program's file is fixed when it starts, so the system is asked once, not
    // for every line of the run log, which is found beside the program.
    static const std::string name = [] {
        std::string link(PATH_MAX, '\0');
        ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
        if (length < 0)
            throw std::system_error(
                errno, std::generic_category(), "Cannot find the program's file");
        link.resize(static_cast<std::size_t>(length));
        return link;
    }();
    return name;
}

} // namespace tolvane
