#include "FileSystem.h"

#include "FileNames.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvane {

namespace {

[[noreturn]] void raise(int error, const char *what, const std::string &fileName)
{
    throw std::system_error(error, std::generic_category(),
                            std::string(what) + " \"" + fileName + "\"");
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now and reports the result, so that a failed close is not lost.
    int close()
    {
        int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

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

mode_t creationMode()
{
    // umask can only be read by setting it; the program has one thread.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

FileBytes readWholeFile(const std::string &fileName)
{
    // Non-blocking, so that a FIFO without a writer opens at once instead of hanging the run;
    // it has no size, so it reads as empty. Regular files ignore the flag.
    Descriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        raise(errno, "Cannot open file", fileName);
    struct stat info {};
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

void replaceFile(const std::string &fileName, const std::uint8_t *data, std::size_t size)
{
    std::string temporary = extractFilePath(fileName) + ".tolvane-XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        raise(errno, "Cannot create file", fileName);

    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        raise(error, "Cannot create file", fileName);
    };
    // mkostemp makes the file private; give it the mode a plain create would.
    if (::fchmod(fd.get(), creationMode()) != 0)
        fail(errno);
    if (!writeAll(fd.get(), reinterpret_cast<const char *>(data), size))
        fail(errno);
    if (::fsync(fd.get()) != 0)
        fail(errno);
    if (fd.close() != 0)
        fail(errno);
    if (::rename(temporary.c_str(), fileName.c_str()) != 0)
        fail(errno);
}

void appendToFile(const std::string &fileName, const char *data, std::size_t size)
{
    // One call both opens an existing file at its end and creates a missing one: the run log
    // comes here for every line, and a test for the file before opening it doubled the cost.
    // Non-blocking, so that a FIFO without a reader fails at once (ENXIO) instead of hanging.
    Descriptor fd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_APPEND, 0666));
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
    struct stat info {};
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool deleteFile(const std::string &fileName)
{
    return ::unlink(fileName.c_str()) == 0;
}

std::string absoluteFileName(const std::string &fileName)
{
    return std::filesystem::absolute(fileName).string();
}

std::string programFileName()
{
    // The running program's file is fixed when it starts, so the system is asked once, not
    // for every line of the run log, which is found beside the program.
    static const std::string name = [] {
        std::string link(PATH_MAX, '\0');
        ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
        if (length < 0)
            throw std::system_error(errno, std::generic_category(), "Cannot find the program's file");
        link.resize(static_cast<std::size_t>(length));
        return link;
    }();
    return name;
}

bool isLeadByte(unsigned char)
{
    // File names are UTF-8 here: no byte of a multi-byte character is ASCII, so "/" and "."
    // can never be part of one and every byte may be looked at on its own.
    return false;
}

} // namespace tolvane
