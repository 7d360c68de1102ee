#include "WindowsFileName.h"

#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsError.h"

#include <cwchar>

namespace tolvane {

namespace {

    // The longest name the plain form takes everywhere: a folder's limit, MAX_PATH less room
    // for an 8.3 name.
    constexpr std::size_t longestPlainName = MAX_PATH - 12 - 1;

    bool startsWith(const std::wstring &text, const wchar_t *start)
    {
        return text.compare(0, std::wcslen(start), start) == 0;
    }

} // namespace

std::wstring fullName(const std::wstring &name)
{
    // Asked for its size first; asked again should the full name have grown in between (the
    // working folder changed).
    std::wstring full;
    DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    while (size > 0) {
        full.assign(size, L'\0');
        const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
        if (length == 0)
            break;
        if (length < size) {
            full.resize(length);
            return full;
        }
        size = length;
    }
    return {};
}

std::wstring toFileApiName(const std::string &fileName)
{
    std::wstring wide = toWide(fileName);
    if (wide.size() <= longestPlainName || startsWith(wide, L"\\\\?\\")
        || startsWith(wide, L"\\\\.\\"))
        return wide;
    // The "\\?\" form takes no "/", "." or "..": the full name resolves them first, as the
    // plain form would.
    const std::wstring full = fullName(wide);
    if (full.empty())
        throw windowsError(::GetLastError(), "Cannot open file \"" + fileName + "\"");
    // Written "//?/C:/..." or "//./...", a name is in its form already once the full name has
    // made its "/" "\".
    if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\"))
        return full;
    if (startsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    return L"\\\\?\\" + full;
}

} // namespace tolvane
