#include "Application.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "WideText.h"
#include "fmMain.h"

#include <commctrl.h>

namespace tolvane::Application {

namespace {

    constexpr char fallbackTitle[] = "tolvane";

    // A message that ends in a line break would show an empty line in the box.
    std::wstring withoutTrailingBreaks(std::wstring text)
    {
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
            text.pop_back();
        return text;
    }

} // namespace

std::string title() noexcept
{
    try {
        std::string name = changeFileExt(extractFileName(programFileName()), std::string());
        if (!name.empty())
            return name;
    } catch (...) {
        // The report of an error must not raise one of its own.
    }
    return fallbackTitle;
}

void handleException(HWND owner, const std::exception &error) noexcept
{
    try {
        const std::wstring caption = toWide(title());
        const std::wstring text = withoutTrailingBreaks(toWide(error.what()));
        ::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
    } catch (...) {
        // No memory left for the texts: the box says what it can.
        ::MessageBoxW(owner, L"Out of memory", L"tolvane", MB_OK | MB_ICONSTOP);
    }
}

int run(HINSTANCE instance, int showCommand)
{
    INITCOMMONCONTROLSEX controls { sizeof controls, ICC_BAR_CLASSES };
    ::InitCommonControlsEx(&controls);

    TForm1 Form1(instance);
    ::ShowWindow(Form1.handle(), showCommand);
    ::UpdateWindow(Form1.handle());

    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace tolvane::Application
