#include "RunLock.h"

#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsFileName.h"

#include <cstdint>

// The lock is a named mutex in the session's namespace ("Local\"), named after the program
// folder: the system releases it when its process ends (a waiter then gets it as abandoned),
// and it needs no file. "Global\" would also join other users' sessions on one machine, but a
// mutex made there by another user keeps that user's access rights, so it could refuse ours,
// and any user could hold every other user's runs up; a program folder is one user's, and a
// user's runs are in one session.

namespace tolvane {

namespace {

    // About a second, then the caller learns that the run waits.
    constexpr DWORD quietWait = 1000;

    // The folder as the file system tells folders apart: its full path, upper-cased (Windows'
    // names are case-insensitive), without a trailing "\".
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
            if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()),
                    upper.data(), length, nullptr, nullptr, 0)
                == length)
                name = upper;
        }
        while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/'))
            name.pop_back();
        return name;
    }

    // A mutex's name may hold no "\" after its namespace and is limited in length, so the
    // folder goes in as a 64-bit FNV-1a hash of its UTF-16 code units. Two folders of one hash
    // would only take turns.
    std::wstring mutexName(const std::string &folder)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (wchar_t unit : normalisedFolder(folder)) {
            hash ^= static_cast<std::uint16_t>(unit);
            hash *= 1099511628211ull;
        }
        static constexpr wchar_t digits[] = L"0123456789abcdef";
        std::wstring name = L"Local\\Tolvane.RunLock.";
        for (int shift = 60; shift >= 0; shift -= 4)
            name += digits[(hash >> shift) & 0xF];
        return name;
    }

} // namespace

RunLock::RunLock(const std::string &folder, const std::function<void()> &waiting)
{
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName(folder).c_str());
    if (mutex == nullptr)
        return; // no such mutex can be had: the run goes on without the lock
    // WAIT_ABANDONED: its last owner died holding it; the mutex is ours now all the same.
    DWORD result = ::WaitForSingleObject(mutex, quietWait);
    if (result == WAIT_TIMEOUT) {
        if (waiting)
            waiting();
        result = ::WaitForSingleObject(mutex, INFINITE);
    }
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        m_mutex = mutex;
    else
        ::CloseHandle(mutex);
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
