#include "TemporaryFile.h"

#include "WindowsError.h"
#include "WindowsFileName.h"

#include <bcrypt.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <system_error>

namespace tolvane {

namespace {

    enum class Guarded {
        nothing, // no file, or it was dealt with
        open, // the file is open: the slot's remover marks it for deletion
        closed, // closed and not yet renamed: removed by the slot's name
    };

    // A save the handler knows of (several jobs save at once).
    struct GuardSlot {
        bool taken = false;
        Guarded state = Guarded::nothing;
        HANDLE remover = INVALID_HANDLE_VALUE;
        const wchar_t *name = nullptr; // the save's own m_apiName
    };

    // The guard's state, read and changed only under guardLock. The handler waits for the lock
    // only while a saving thread creates, closes or renames its file, never while it writes.
    SRWLOCK guardLock = SRWLOCK_INIT;
    GuardSlot guardedSaves[TemporaryFile::guardSlots];
    std::size_t slotsTaken = 0;
    // An event came: no fresh file is made until the saves then under way are over, since the
    // program is ending.
    bool interrupted = false;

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
    interrupted = slotsTaken > 0;
    for (GuardSlot &slot : guardedSaves) {
        if (slot.state == Guarded::open) {
            // Through the handler's own handle: a call on the saving thread's handle would wait
            // for the write under way there to finish.
            FILE_DISPOSITION_INFO disposition {};
            disposition.DeleteFile = TRUE;
            ::SetFileInformationByHandle(
                slot.remover, FileDispositionInfo, &disposition, sizeof disposition);
        } else if (slot.state == Guarded::closed) {
            ::DeleteFileW(slot.name);
        }
        slot.state = Guarded::nothing;
    }
    ::ReleaseSRWLockExclusive(&guardLock);
    return FALSE; // the next handler, and finally the system's default, takes the event
}

TemporaryFile::TemporaryFile(const std::string &folder)
{
    {
        GuardLock lock(true);
        for (std::size_t slot = 0; slot < std::size(guardedSaves) && !m_guarded; ++slot) {
            if (guardedSaves[slot].taken)
                continue;
            guardedSaves[slot] = GuardSlot { true };
            m_slot = slot;
            m_guarded = true;
            if (slotsTaken++ == 0)
                interrupted = false;
        }
    }
    // Each guarded save adds the handler once and takes it away again; outside the lock, which
    // the console's own thread may be waiting for in the handler.
    if (m_guarded && !::SetConsoleCtrlHandler(removeTemporaryFileOnConsoleEvent, TRUE)) {
        m_guarded = false;
        giveBackSlot();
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
        if (m_guarded && interrupted) {
            m_error = ERROR_OPERATION_ABORTED;
            return;
        }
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
        if (m_guarded && m_remover != INVALID_HANDLE_VALUE) {
            GuardSlot &slot = guardedSaves[m_slot];
            slot.name = m_apiName.c_str();
            slot.remover = m_remover;
            slot.state = Guarded::open;
        }
        return;
    }
}

void TemporaryFile::giveBackSlot()
{
    GuardLock lock(true);
    guardedSaves[m_slot] = GuardSlot {};
    --slotsTaken;
}

void TemporaryFile::releaseGuard()
{
    if (!m_guarded)
        return;
    ::SetConsoleCtrlHandler(removeTemporaryFileOnConsoleEvent, FALSE);
    m_guarded = false;
    giveBackSlot();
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
            guardedSaves[m_slot].state = Guarded::nothing;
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
    if (m_guarded && guardedSaves[m_slot].state == Guarded::open)
        guardedSaves[m_slot].state = Guarded::closed;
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
            guardedSaves[m_slot].state = Guarded::nothing;
    }
    ::SetLastError(error);
    return moved != 0;
}

} // namespace tolvane
