#pragma once

// A handle that another program holds on a file, for the Windows tests of sharing modes.

#include "WideText.h"
#include "WindowsApi.h"

#include <stdexcept>
#include <string>

namespace tolvane::test {

// A file opened by someone else for as long as the object lives, as an editor or player
// would hold it: `access` GENERIC_READ or GENERIC_WRITE, sharing both with others, or only
// `share` when given.
class OtherHandle {
public:
    OtherHandle(
        const std::string &fileName, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : m_handle(CreateFileW(toWide(fileName).c_str(), access, share, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + fileName);
    }
    ~OtherHandle() { CloseHandle(m_handle); }
    OtherHandle(const OtherHandle &) = delete;
    OtherHandle &operator=(const OtherHandle &) = delete;

private:
    HANDLE m_handle;
};

} // namespace tolvane::test
