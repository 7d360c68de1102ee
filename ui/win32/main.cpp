// Start-up: the application, the one window, the message loop until it is closed. Every
// argument on the command line is the name of a melody to run once the window is shown, as
// Explorer hands files over (a drop on the program's icon, "Open with", Send To): quoted, in
// their order. There are no options, so a name may begin with "-".

#include "Application.h"

#include <shellapi.h>

#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace {

// UTF-16 to the UTF-8 that names are inside the program.
// Local conversion: to be replaced by the shared toUtf8 (platform/WideText.h).
std::string commandLineToUtf8(const wchar_t *text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string converted(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(size - 1)); // without the NUL
    return converted;
}

// The arguments after the program's own name, split as the system splits a command line.
std::vector<std::string> commandLineFileNames()
{
    int count = 0;
    LPWSTR *arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
            "Cannot read the command line");
    std::vector<std::string> fileNames;
    try {
        for (int index = 1; index < count; ++index)
            fileNames.push_back(commandLineToUtf8(arguments[index]));
    } catch (...) {
        ::LocalFree(arguments);
        throw;
    }
    ::LocalFree(arguments);
    return fileNames;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    try {
        return tolvane::Application::run(instance, showCommand, commandLineFileNames());
    } catch (const std::exception &error) {
        // The form could not be made: there is no window to carry on with.
        tolvane::Application::handleException(nullptr, error);
        return 1;
    }
}
