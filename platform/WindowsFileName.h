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

// `fileName` (UTF-8) in UTF-16, as the wide file functions take it. Meant for a full name (the
// callers make every name full first: the command line's with absoluteFileName; the dialog's,
// the drops' and the program's folder are full already): only a full name's own length says
// whether the plain form can take it.
// - Up to 247 characters it goes as it is.
// - From 248 on it is made a full name ("/", "." and ".." resolved, which the long form does
//   not do) and put in the "\\?\" form, "\\?\UNC\server\share\..." for a server's share.
// - A name in the "\\?\" or the device form ("\\.\") goes as it is; written with "/"
//   ("//?/C:/...") and long, it only has its "/" made "\" and its dots resolved.
// A relative name is not refused: a long one is made full from the working folder (or, as
// "C:name", from its drive's current folder); a short one goes as it is, and then fails where
// its full name is 260 characters or more. Raises std::system_error naming the file when a long
// name cannot be made full.
std::wstring toFileApiName(const std::string &fileName);

} // namespace tolvane
