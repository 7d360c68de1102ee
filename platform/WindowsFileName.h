#pragma once

// A name as the wide file functions take it (Windows only). The plain Win32 form of a name
// ends at MAX_PATH (260) characters, NUL included (a folder's at 248), so a longer one goes in
// the "\\?\" form, which reaches the file system's own limit (32767 characters) on every Windows,
// without the system-wide LongPathsEnabled setting that a longPathAware manifest needs.

#include <string>

namespace tolvane {

// `name` made a full name, as GetFullPathNameW makes it (the working folder or drive's before
// a relative name, "." and ".." resolved, "/" made "\"). Empty when it cannot be made; then
// GetLastError says why.
std::wstring fullName(const std::wstring &name);

// `fileName` (UTF-8) in UTF-16; a long one first made a full name and put in the "\\?\"
// form ("\\?\UNC\" for a server's share), since that form takes a name exactly as it is.
std::wstring toFileApiName(const std::string &fileName);

} // namespace tolvane
