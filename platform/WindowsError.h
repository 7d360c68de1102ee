#pragma once

// The system's error codes (GetLastError) with their messages as UTF-8 text (Windows only).
// The C++ library's std::system_category() words them through the ANSI code page, which
// cannot hold every message in every language; this category asks FormatMessageW.

#include <string>
#include <system_error>

namespace tolvane {

// Compares as the system's category does (ERROR_FILE_NOT_FOUND is
// std::errc::no_such_file_or_directory); message() is the system's text in UTF-8, without the
// line break Windows ends it with.
const std::error_category &windowsCategory() noexcept;

// A std::system_error of `error` (a GetLastError() code) in windowsCategory().
std::system_error windowsError(unsigned long error, const std::string &what);

} // namespace tolvane
