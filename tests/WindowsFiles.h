#pragma once

// What the Windows tests share: a melody with one loop, and a handle another program might
// hold on a file.

#include "MldBuilder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>
#include <string>

namespace tolvane::test {

// One track: a loop start, then a loop end; the two markers are the last eight bytes.
inline Bytes loopMelody()
{
    return MldBuilder().track(concat({loopStart(), loopEnd()})).build();
}

// loopMelody() as patched: both markers become FF DD, the start's loop byte 00, the end's
// `endByte`.
inline Bytes patchedLoopMelody(std::uint8_t endByte)
{
    Bytes bytes = loopMelody();
    const std::size_t start = bytes.size() - 8;
    bytes[start + 2] = 0xDD;
    bytes[start + 3] = 0x00;
    bytes[start + 6] = 0xDD;
    bytes[start + 7] = endByte;
    return bytes;
}

// A file opened by someone else for as long as the object lives, as an editor or player
// would hold it: `access` GENERIC_READ or GENERIC_WRITE, sharing both with others, or only
// `share` when given.
class OtherHandle {
public:
    OtherHandle(const std::string &fileName, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : m_handle(CreateFileA(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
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
