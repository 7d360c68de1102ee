#include "Application.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "TextLines.h"
#include "WideText.h"
#include "fmMain.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <type_traits>

namespace tolvane::Application {

namespace {

    constexpr char fallbackTitle[] = "tolvane";

    // COM on this thread while the form lives: declared before the form, it ends after it.
    struct ComApartment {
        ComApartment() = default;
        ComApartment(const ComApartment &) = delete;
        ComApartment &operator=(const ComApartment &) = delete;
        ~ComApartment()
        {
            if (SUCCEEDED(result))
                ::CoUninitialize();
        }
        const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    };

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
        // A message that ends in a line break would show an empty line in the box.
        const std::wstring text = toWide(withoutTrailingBreaks(error.what()));
        ::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
    } catch (...) {
        // No memory left for the texts: the box says what it can.
        ::MessageBoxW(owner, L"Out of memory", L"tolvane", MB_OK | MB_ICONSTOP);
    }
}

int run(HINSTANCE instance, int showCommand, const std::vector<std::string> &fileNames)
{
    INITCOMMONCONTROLSEX controls { sizeof controls, ICC_BAR_CLASSES };
    ::InitCommonControlsEx(&controls);
    // The form's thread is a single-threaded apartment: the annotations that assistive
    // technology reads (LiveRegion.h) are COM objects.
    const ComApartment apartment;

    TForm1 Form1(instance);
    ::ShowWindow(Form1.handle(), showCommand);
    ::UpdateWindow(Form1.handle());

    const HWND form = Form1.handle();
    Form1.runOnceShown(fileNames);
    // Ctrl+O and Ctrl+P do what the tool buttons do, wherever the focus is in the form: the
    // loop turns the key into the button's command before the focused control (Memo1) sees it.
    ACCEL keys[] = { { FCONTROL | FVIRTKEY, 'O', TForm1::toolButton1Id },
        { FCONTROL | FVIRTKEY, 'P', TForm1::toolButton2Id } };
    const std::unique_ptr<std::remove_pointer_t<HACCEL>, decltype(&::DestroyAcceleratorTable)>
        accelerators(::CreateAcceleratorTableW(keys, 2), &::DestroyAcceleratorTable);

    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return 1;
        if (accelerators && (message.hwnd == form || ::IsChild(form, message.hwnd))
            && ::TranslateAcceleratorW(form, accelerators.get(), &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace tolvane::Application
