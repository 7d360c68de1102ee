#include "RunLock.h"

#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsError.h"
#include "WindowsFileName.h"
#include "WindowsHandle.h"

#include <cstdint>
#include <exception>
#include <string>

// The lock is a named mutex in the session's namespace ("Local\"), named after the program
// folder: the system releases it when its process ends (a waiter then gets it as abandoned),
// and it needs no file. "Global\" would also join other users' sessions on one machine, but a
// mutex made there by another user keeps that user's access rights, so it could refuse ours,
// and any user could hold every other user's runs up; a program folder is one user's, and a
// user's runs are in one session.
//
// One folder has many names (an 8.3 short name, a subst or mapped drive beside its UNC name, a
// junction or symbolic link, the "\\?\" form), so the mutex is named after what the file
// system knows the folder by, its volume's serial number and its file index, which every name
// of it shares. Only a folder that cannot be opened, or whose file system gives it no index,
// goes by its full name.

namespace tolvane {

namespace {

    // About a second, then the caller learns that the run waits.
    constexpr DWORD quietWait = 1000;

    const wchar_t *const mutexPrefix = L"Local\\Tolvane.RunLock.";

    void appendHex(std::wstring &text, std::uint64_t value, int digits)
    {
        static constexpr wchar_t hexDigits[] = L"0123456789abcdef";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text += hexDigits[(value >> shift) & 0xF];
    }

    // "Local\Tolvane.RunLock.<volume serial>-<file index>", or empty when the folder gives no
    // identity.
    std::wstring identityName(const std::string &folder)
    {
        std::wstring apiName;
        try {
            apiName = toFileApiName(folder.empty() ? std::string(".") : folder);
        } catch (const std::exception &) {
            return {}; // a long name with no full name
        }
        // Attributes only, and shared every way: no other program is kept from the folder.
        const Handle handle(::CreateFileW(apiName.c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information {};
        if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information))
            return {};
        const std::uint64_t index
            = (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        if (index == 0)
            return {}; // a file system that numbers no files
        std::wstring name = mutexPrefix;
        appendHex(name, information.dwVolumeSerialNumber, 8);
        name += L'-';
        appendHex(name, index, 16);
        return name;
    }

    // The folder's full name, upper-cased (Windows' names are case-insensitive), without a
    // trailing "\".
    std::wstring normalisedFolder(const std::string &folder)
    {
        std::wstring name = toWide(folder.empty() ? std::string(".") : folder);
        const std::wstring full = fullName(name);
        if (!full.empty())
            name = full;
        const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(),
            static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr, 0);
        if (length > 0) {
            std::wstring upper(static_cast<std::size_t>(length), L'\0');
            if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(),
                    static_cast<int>(name.size()), upper.data(), length, nullptr, nullptr, 0)
                == length)
                name = upper;
        }
        while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/'))
            name.pop_back();
        return name;
    }

    // A mutex's name may hold no "\" after its namespace and is limited in length, so a
    // folder without an identity goes in as a 64-bit FNV-1a hash of its full name's UTF-16
    // code units. Two folders of one hash would only take turns.
    std::wstring mutexName(const std::string &folder)
    {
        std::wstring name = identityName(folder);
        if (!name.empty())
            return name;
        std::uint64_t hash = 14695981039346656037ull;
        for (wchar_t unit : normalisedFolder(folder)) {
            hash ^= static_cast<std::uint16_t>(unit);
            hash *= 1099511628211ull;
        }
        name = mutexPrefix;
        appendHex(name, hash, 16);
        return name;
    }

    // The error is read first: a first call of windowsCategory() may change GetLastError().
    void tellCannotLock(TurnWait &wait, const std::string &folder, DWORD error)
    {
        wait.cannotLock(folder, windowsCategory().message(static_cast<int>(error)));
    }

} // namespace

bool BlockedWait::waitForTurn(const std::string &folder, TurnSignal turn)
{
    DWORD result = ::WaitForSingleObject(turn, quietWait);
    if (result == WAIT_TIMEOUT) {
        waitingLong(folder);
        result = ::WaitForSingleObject(turn, INFINITE);
    }
    // WAIT_ABANDONED: its last owner died holding it; the mutex is ours now all the same.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return true;
    throw windowsError(::GetLastError(), "Cannot wait for the turn of \"" + folder + "\"");
}

RunLock::RunLock(const std::string &folder, TurnWait &wait)
{
    const std::wstring name = mutexName(folder);
    Handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    // One that exists but refuses CreateMutexW's MUTEX_ALL_ACCESS (made by an elevated
    // program) may still let a run wait for it and release it.
    if (!mutex.valid() && ::GetLastError() == ERROR_ACCESS_DENIED)
        mutex.reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    if (!mutex.valid()) {
        tellCannotLock(wait, folder, ::GetLastError());
        return;
    }
    DWORD result = ::WaitForSingleObject(mutex.get(), 0);
    if (result == WAIT_TIMEOUT) {
        // Until the turn is taken the mutex is not ours: on any way out it is only closed.
        if (!wait.waitForTurn(folder, mutex.get())) {
            m_givenUp = true;
            return;
        }
        result = WAIT_OBJECT_0;
    }
    // WAIT_ABANDONED: its last owner died holding it; the mutex is ours now all the same.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        m_mutex = mutex.release();
    else
        tellCannotLock(wait, folder, ::GetLastError());
}

RunLock::~RunLock()
{
    if (m_mutex) {
        ::ReleaseMutex(m_mutex);
        ::CloseHandle(m_mutex);
    }
}

bool RunLock::held() const { return m_mutex != nullptr; }

} // namespace tolvane
