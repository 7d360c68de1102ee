#include "TabStops.h"

#include <commctrl.h>

namespace tolvane {

namespace {

    constexpr UINT_PTR memoSubclass = 1;
    constexpr UINT_PTR toolBarSubclass = 2;

    // Tab or Shift+Tab: with two stops, both go to the other one. Ctrl+Tab and Alt+Tab are
    // not the form's.
    bool isTabKey(WPARAM key)
    {
        return key == VK_TAB && !(::GetKeyState(VK_CONTROL) & 0x8000)
            && !(::GetKeyState(VK_MENU) & 0x8000);
    }

    // A held key repeats; one press is one click, as one press of the mouse button is.
    bool isRepeat(LPARAM keyData) { return (keyData & (1 << 30)) != 0; }

    // The button that shows the tool bar's focus: the hot one, or the first when the mouse has
    // taken the mark away.
    int focusedButton(HWND toolBar)
    {
        const auto hot = static_cast<int>(::SendMessageW(toolBar, TB_GETHOTITEM, 0, 0));
        if (hot >= 0)
            return hot;
        ::SendMessageW(toolBar, TB_SETHOTITEM, 0, 0);
        return 0;
    }

    void clickButton(HWND toolBar, int index)
    {
        TBBUTTON button {};
        if (!::SendMessageW(toolBar, TB_GETBUTTON, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(&button)))
            return;
        ::SendMessageW(::GetParent(toolBar), WM_COMMAND,
            MAKEWPARAM(static_cast<WORD>(button.idCommand), BN_CLICKED),
            reinterpret_cast<LPARAM>(toolBar));
    }

    LRESULT CALLBACK memoKeys(
        HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR toolBar)
    {
        switch (message) {
        case WM_KEYDOWN:
            if (isTabKey(wParam)) {
                ::SetFocus(reinterpret_cast<HWND>(toolBar));
                return 0;
            }
            break;
        case WM_CHAR:
            // Never a tab character in the log, whatever key typed it (Ctrl+I too).
            if (wParam == L'\t')
                return 0;
            break;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(memo, memoKeys, memoSubclass);
            break;
        }
        return ::DefSubclassProc(memo, message, wParam, lParam);
    }

    LRESULT CALLBACK toolBarKeys(
        HWND toolBar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR memo)
    {
        switch (message) {
        case WM_KEYDOWN:
            if (isTabKey(wParam)) {
                ::SetFocus(reinterpret_cast<HWND>(memo));
                return 0;
            }
            if (wParam == VK_SPACE || wParam == VK_RETURN) {
                if (!isRepeat(lParam))
                    clickButton(toolBar, focusedButton(toolBar));
                return 0;
            }
            break;
        case WM_SETFOCUS: {
            const LRESULT result = ::DefSubclassProc(toolBar, message, wParam, lParam);
            ::SendMessageW(toolBar, TB_SETHOTITEM, 0, 0);
            return result;
        }
        case WM_KILLFOCUS:
            ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0);
            break;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE: {
            // The pointer going off the button, onto the bar beside it or off the bar, takes
            // the hot mark away; the focus keeps it.
            const LRESULT result = ::DefSubclassProc(toolBar, message, wParam, lParam);
            if (::GetFocus() == toolBar && ::SendMessageW(toolBar, TB_GETHOTITEM, 0, 0) < 0)
                ::SendMessageW(toolBar, TB_SETHOTITEM, 0, 0);
            return result;
        }
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(toolBar, toolBarKeys, toolBarSubclass);
            break;
        }
        return ::DefSubclassProc(toolBar, message, wParam, lParam);
    }

} // namespace

void makeTabStops(HWND memo, HWND toolBar)
{
    ::SetWindowSubclass(memo, memoKeys, memoSubclass, reinterpret_cast<DWORD_PTR>(toolBar));
    ::SetWindowSubclass(toolBar, toolBarKeys, toolBarSubclass, reinterpret_cast<DWORD_PTR>(memo));
}

} // namespace tolvane
