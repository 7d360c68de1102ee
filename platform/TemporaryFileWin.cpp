#include "TemporaryFile.h"

#include "WindowsError.h"
#include "WindowsFileName.h"

#include <bcrypt.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>

namespace tolvane {

namespace {

    enum class Guarded {
        nothing, // no file, or it was dealt with
        open, // the file is open: guardedRemover marks it for deletion
        closed, // closed and not yet renamed: removed by guardedName
    };

    // The guard's state, read and changed only under guardLock. The handler waits for the lock
    // only while the saving thread creates, closes or renames the file, never while it writes.
    std::atomic<bool> guardTaken { false }; // one save at a time holds the guard
    SRWLOCK guardLock = SRWLOCK_INIT;
    Guarded guardedState = Guarded::nothing;
    HANDLE guardedRemover = INVALID_HANDLE_VALUE;
    wchar_t guardedName[32768]; // the longest name Windows knows

    // Holds guardLock for a scope when the save is guarded; an unguarded save takes nothing.
    class GuardLock {
    public:
        explicit GuardLock(bool guarded)
            : m_locked(guarded)
        {
            if (m_locked)
                ::AcquireSRWLockExclusive(&guardLock);
        }
        ~GuardLock()
        {
            if (m_locked)
                ::ReleaseSRWLockExclusive(&guardLock);
        }
        GuardLock(const GuardLock &) = delete;
        GuardLock &operator=(const GuardLock &) = delete;

    private:
        bool m_locked;
    };

    // BCryptGenRandom, from the system's own bcrypt.dll. The program does not import it: bcrypt
    // is none of the DLLs that Windows always takes from the system folder, so an import would
    // be looked for first in the program's folder, which is writable by design (the run log lies
    // there). Loaded here, it comes from the system folder and nowhere else.
    using GenRandom = NTSTATUS(WINAPI *)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    GenRandom systemGenRandom()
    {
        static const GenRandom genRandom = []() -> GenRandom {
            HMODULE bcrypt = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!bcrypt)
                return nullptr;
            return reinterpret_cast<GenRandom>(
                reinterpret_cast<void *>(::GetProcAddress(bcrypt, "BCryptGenRandom")));
        }();
        return genRandom;
    }

    // A name no other program can guess, so the temporary file cannot be prepared in advance.
    std::string unpredictableName(const std::string &folder)
    {
        unsigned char random[8] = {};
        const GenRandom genRandom = systemGenRandom();
        if (!genRandom
            || !BCRYPT_SUCCESS(
                genRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            throw windowsError(ERROR_GEN_FAILURE, "Cannot make a temporary file name");
        std::string name = folder + ".tolvane-";
        char digits[3];
        for (unsigned char byte : random) {
            std::snprintf(digits, sizeof digits, "%02x", byte);
            name += digits;
        }
        return name + ".tmp";
    }

} // namespace

BOOL WINAPI removeTemporaryFileOnConsoleEvent(DWORD)
{
    ::AcquireSRWLockExclusive(&guardLock);
    if (guardedState == Guarded::open) {
        // Through the handler's own handle: a call on the saving thread's handle would wait
        // for the write under way there to finish.
        FILE_DISPOSITION_INFO disposition {};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(
            guardedRemover, FileDispositionInfo, &disposition, sizeof disposition);
    } else if (guardedState == Guarded::closed) {
        ::DeleteFileW(guardedName);
    }
    guardedState = Guarded::nothing;
    ::ReleaseSRWLockExclusive(&guardLock);
    return FALSE; // the next handler, and finally the system's default, takes the event
}

TemporaryFile::TemporaryFile(const std::string &folder)
{
    bool free = false;
    m_guarded = guardTaken.compare_exchange_strong(free, true);
    if (m_guarded && !::SetConsoleCtrlHandler(removeTemporaryFileOnConsoleEvent, TRUE)) {
        guardTaken.store(false);
        m_guarded = false;
    }
    try {
        create(folder);
    } catch (...) {
        releaseGuard();
        throw;
    }
    if (m_file == INVALID_HANDLE_VALUE)
        releaseGuard();
}

void TemporaryFile::create(const std::string &folder)
{
    // CREATE_NEW never opens a file that is already there; another name is tried then.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = unpredictableName(folder);
        const std::wstring apiName = toFileApiName(candidate);
        // An event meanwhile waits until the file is known, and then removes it.
        GuardLock lock(m_guarded);
        // Delete sharing admits only the handle opened next, whose own sharing admits the
        // writer alone: no other program opens the file.
        const HANDLE file = ::CreateFileW(apiName.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            m_error = ::GetLastError();
            if (m_error != ERROR_FILE_EXISTS)
                return;
            continue;
        }
        m_file = file;
        m_name = candidate;
        m_apiName = apiName;
        m_error = 0;
        m_remover = ::ReOpenFile(file, DELETE, FILE_SHARE_WRITE, 0);
        if (m_guarded && m_remover != INVALID_HANDLE_VALUE
            && m_apiName.size() < std::size(guardedName)) {
            std::memcpy(guardedName, m_apiName.c_str(), (m_apiName.size() + 1) * sizeof(wchar_t));
            guardedRemover = m_remover;
            guardedState = Guarded::open;
        }
        return;
    }
}

void TemporaryFile::releaseGuard()
{
    if (!m_guarded)
        return;
    ::SetConsoleCtrlHandler(removeTemporaryFileOnConsoleEvent, FALSE);
    guardTaken.store(false);
    m_guarded = false;
}

TemporaryFile::~TemporaryFile()
{
    {
        // Removed before the handler forgets it, so that no event finds it in between.
        GuardLock lock(m_guarded);
        if (m_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_file);
        if (m_remover != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_remover);
        if (!m_apiName.empty() && !m_renamed)
            ::DeleteFileW(m_apiName.c_str());
        if (m_guarded)
            guardedState = Guarded::nothing;
    }
    releaseGuard();
}

bool TemporaryFile::close()
{
    GuardLock lock(m_guarded);
    const BOOL closed = ::CloseHandle(m_file);
    const DWORD error = ::GetLastError();
    m_file = INVALID_HANDLE_VALUE;
    if (m_remover != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_remover);
        m_remover = INVALID_HANDLE_VALUE;
    }
    if (m_guarded && guardedState == Guarded::open)
        guardedState = Guarded::closed;
    ::SetLastError(error);
    return closed != 0;
}

bool TemporaryFile::renameTo(const std::string &target)
{
    // An event lands before the rename (the file is removed) or after it (the file is in place
    // and nothing is removed), never in between.
    GuardLock lock(m_guarded);
    const BOOL moved = ::MoveFileExW(m_apiName.c_str(), toFileApiName(target).c_str(),
        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const DWORD error = ::GetLastError();
    if (moved) {
        m_renamed = true;
        if (m_guarded)
            guardedState = Guarded::nothing;
    }
    ::SetLastError(error);
    return moved != 0;
}

} // namespace tolvane
