#pragma once

// What the application object does besides the message loop: the default error
// report. An exception that leaves an event handler must not cross the window procedure into
// the system, so every handler's edge catches it and hands it here; the program goes on.

#include "WindowsApi.h"

#include <exception>
#include <string>
#include <vector>

namespace tolvane::Application {

// The program file's name without its extension (UTF-8); "tolvane" when the system cannot say.
std::string title() noexcept;

// Shows the exception's message (UTF-8, as the program's errors word it) in a message box with an
// OK button and the stop icon, owned by `owner` (which takes no input until it is closed).
void handleException(HWND owner, const std::exception &error) noexcept;

// Start-up: the common controls, the one form shown as the program was started
// (`showCommand`), and the message loop until the form is closed. The melodies of
// `fileNames` (the command line's) run once the form is shown; with none, nothing runs.
// Returns the exit code.
int run(HINSTANCE instance, int showCommand, const std::vector<std::string> &fileNames = {});

} // namespace tolvane::Application
