#include "FileSystem.h"

#include "FileNames.h"
#include "TemporaryFile.h"
#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsError.h"
#include "WindowsFileName.h"
#include "WindowsHandle.h"

#include <algorithm>
#include <limits>
#include <system_error>

// File names are UTF-8 inside; every call is the wide ("W") form, given toFileApiName(), so
// that a name of any script and any length reaches the file system whole.

namespace tolvane {

namespace {

    [[noreturn]] void raise(DWORD error, const char *what, const std::string &fileName)
    {
        throw windowsError(error, std::string(what) + " \"" + fileName + "\"");
    }

    constexpr DWORD largestTransfer = 1u << 30; // ReadFile and WriteFile count in a DWORD

    bool writeAll(HANDLE file, const char *data, std::size_t size);

    bool writeAll(HANDLE file, const std::vector<ByteSpan> &pieces)
    {
        for (const ByteSpan &piece : pieces) {
            if (!writeAll(file, reinterpret_cast<const char *>(piece.data), piece.size))
                return false;
        }
        return true;
    }

    bool writeAll(HANDLE file, const char *data, std::size_t size)
    {
        while (size > 0) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, largestTransfer));
            DWORD written = 0;
            if (!::WriteFile(file, data, chunk, &written, nullptr))
                return false;
            data += written;
            size -= written;
        }
        return true;
    }

    // A plain create opens an existing file for writing, so one the user may not write (read-only,
    // or denied by its ACL) is not replaced: raises as such a create fails. Windows' MoveFileEx
    // refuses a read-only target too, but Wine's replaces it.
    void refuseUnwritable(const std::string &fileName)
    {
        const DWORD attributes = ::GetFileAttributesW(toFileApiName(fileName).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES
            || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return; // nothing there, or a folder or link, which the rename deals with
        if (attributes & FILE_ATTRIBUTE_READONLY)
            raise(ERROR_ACCESS_DENIED, "Cannot create file", fileName);
        // Opened with every sharing mode and closed at once: nothing about the file changes.
        Handle probe(::CreateFileW(toFileApiName(fileName).c_str(), GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe.valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
            raise(ERROR_ACCESS_DENIED, "Cannot create file", fileName);
    }

    // For a folder that cannot be written: the bytes go into the existing file of the name, as a
    // plain create would write them, but only when that is a file of its own: not a link (a
    // reparse point) or a folder, and not the same file as `sourceName`. False when it is not.
    bool writeInPlace(const std::string &fileName, const std::vector<ByteSpan> &pieces,
        const std::string &sourceName)
    {
        Handle file(::CreateFileW(toFileApiName(fileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid())
            return false;
        BY_HANDLE_FILE_INFORMATION target {};
        if (!::GetFileInformationByHandle(file.get(), &target)
            || (target.dwFileAttributes
                & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return false;
        if (!sourceName.empty()) {
            // Opened for its identity only, so that no sharing mode keeps it from opening.
            Handle source(::CreateFileW(toFileApiName(sourceName).c_str(), 0,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_ATTRIBUTE_NORMAL, nullptr));
            BY_HANDLE_FILE_INFORMATION info {};
            if (!source.valid() || !::GetFileInformationByHandle(source.get(), &info))
                return false; // cannot be told apart from the output
            if (info.dwVolumeSerialNumber == target.dwVolumeSerialNumber
                && info.nFileIndexHigh == target.nFileIndexHigh
                && info.nFileIndexLow == target.nFileIndexLow)
                return false;
        }
        if (!::SetEndOfFile(file.get()) || !writeAll(file.get(), pieces)
            || !::FlushFileBuffers(file.get()) || !file.close())
            raise(::GetLastError(), "Cannot create file", fileName);
        return true;
    }

} // namespace

FileBytes readWholeFile(const std::string &fileName)
{
    // Read sharing only: a file another program holds open for writing does not open.
    // A folder does not open either (it would need FILE_FLAG_BACKUP_SEMANTICS).
    Handle file(::CreateFileW(toFileApiName(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        raise(::GetLastError(), "Cannot open file", fileName);
    LARGE_INTEGER length {};
    if (!::GetFileSizeEx(file.get(), &length))
        raise(::GetLastError(), "Cannot open file", fileName);
    if (static_cast<unsigned long long>(length.QuadPart) > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();

    FileBytes bytes;
    bytes.size = static_cast<std::size_t>(length.QuadPart);
    bytes.data = allocateByteBlock(bytes.size);
    std::size_t done = 0;
    while (done < bytes.size) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size - done, largestTransfer));
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data.get() + done, chunk, &got, nullptr))
            raise(::GetLastError(), "Cannot read file", fileName);
        if (got == 0)
            break; // the file shrank while being read: keep what is there
        done += got;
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
    refuseUnwritable(fileName);
    TemporaryFile temporary(extractFilePath(fileName));
    if (temporary.handle() == INVALID_HANDLE_VALUE) {
        const DWORD error = temporary.error();
        if (error == ERROR_ACCESS_DENIED && writeInPlace(fileName, pieces, sourceName))
            return;
        raise(error, "Cannot create file", fileName);
    }

    // The temporary file goes with the object on every way out.
    if (!writeAll(temporary.handle(), pieces) || !::FlushFileBuffers(temporary.handle()))
        raise(::GetLastError(), "Cannot create file", fileName);
    if (!temporary.close())
        raise(::GetLastError(), "Cannot create file", fileName);
    // Replaces a file or a link of the name, never a folder; nothing is written through a link.
    if (!temporary.renameTo(fileName))
        raise(::GetLastError(), "Cannot create file", fileName);
}

StreamedSave::StreamedSave(const std::string &fileName)
    : m_fileName(fileName)
{
    refuseUnwritable(fileName);
    m_temporary = std::make_unique<TemporaryFile>(extractFilePath(fileName));
    if (m_temporary->handle() == INVALID_HANDLE_VALUE)
        raise(m_temporary->error(), "Cannot create file", fileName);
}

StreamedSave::~StreamedSave() = default;

void StreamedSave::write(const void *data, std::size_t size)
{
    if (!writeAll(m_temporary->handle(), static_cast<const char *>(data), size))
        raise(::GetLastError(), "Cannot create file", m_fileName);
}

void StreamedSave::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    // The bytes written over, then back to the end, where the next write goes.
    LARGE_INTEGER at {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    const LARGE_INTEGER none {};
    if (!::SetFilePointerEx(m_temporary->handle(), at, nullptr, FILE_BEGIN)
        || !writeAll(m_temporary->handle(), static_cast<const char *>(data), size)
        || !::SetFilePointerEx(m_temporary->handle(), none, nullptr, FILE_END))
        raise(::GetLastError(), "Cannot create file", m_fileName);
}

void StreamedSave::commit()
{
    // As replaceFile's: flushed, closed and renamed over the name; the temporary file goes with
    // the object on every way out before the rename.
    if (!::FlushFileBuffers(m_temporary->handle()))
        raise(::GetLastError(), "Cannot create file", m_fileName);
    if (!m_temporary->close())
        raise(::GetLastError(), "Cannot create file", m_fileName);
    if (!m_temporary->renameTo(m_fileName))
        raise(::GetLastError(), "Cannot create file", m_fileName);
}

void appendToFile(const std::string &fileName, const char *data, std::size_t size)
{
    const bool create = !fileExists(fileName);
    // Read sharing only while the line is written: others may read the file, not write or
    // delete it.
    Handle file(::CreateFileW(toFileApiName(fileName).c_str(),
        create ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
        create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        raise(::GetLastError(), create ? "Cannot create file" : "Cannot open file", fileName);
    if (!writeAll(file.get(), data, size))
        raise(::GetLastError(), "Cannot write file", fileName);
    if (!file.close())
        raise(::GetLastError(), "Cannot write file", fileName);
}

bool fileExists(const std::string &fileName)
{
    DWORD attributes = ::GetFileAttributesW(toFileApiName(fileName).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FolderState folderState(const std::string &name)
{
    const DWORD attributes = ::GetFileAttributesW(toFileApiName(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? FolderState::Folder
                                                     : FolderState::NotAFolder;
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FolderState::Missing;
    case ERROR_DIRECTORY: // a file on the way ("song.mld\out")
        return FolderState::NotAFolder;
    default:
        return FolderState::Unknown;
    }
}

std::optional<FileIdentity> fileIdentity(const std::string &fileName)
{
    // Opened for its identity only: no access asked, every sharing mode given, a folder
    // (backup semantics) or a link itself (its reparse point) as well as a file.
    Handle file(::CreateFileW(toFileApiName(fileName).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    return FileIdentity { info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow };
}

bool deleteFile(const std::string &fileName)
{
    return ::DeleteFileW(toFileApiName(fileName).c_str()) != 0;
}

std::string absoluteFileName(const std::string &fileName)
{
    // An empty name names no file: it stays empty, so that opening it fails as for any
    // missing file.
    if (fileName.empty())
        return fileName;
    const std::wstring name = fullName(toWide(fileName));
    if (name.empty())
        raise(::GetLastError(), "Cannot open file", fileName);
    return toUtf8(name);
}

std::string programFileName()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            throw windowsError(::GetLastError(), "Cannot find the program's file");
        if (length < name.size()) {
            name.resize(length);
            return toUtf8(name);
        }
        name.resize(name.size() * 2); // cut short: the name did not fit
    }
}

} // namespace tolvane
