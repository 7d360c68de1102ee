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

    int hotItem(HWND toolBar)
    {
        return static_cast<int>(::SendMessageW(toolBar, TB_GETHOTITEM, 0, 0));
    }

    // The button that shows the tool bar's focus: the hot one, or the first when the mouse has
    // taken the mark away.
    int focusedButton(HWND toolBar)
    {
        const int hot = hotItem(toolBar);
        if (hot >= 0)
            return hot;
        ::SendMessageW(toolBar, TB_SETHOTITEM, 0, 0);
        return 0;
    }

    // Assistive technology follows the focus events: the bar's own (child 0, which the system
    // raises as the bar takes the keyboard) names only the bar, so the button that shows its
    // focus is announced after it, as the child of the bar's client object (child ids count
    // the buttons from 1).
    void announceFocusedButton(HWND toolBar, int index)
    {
        ::NotifyWinEvent(EVENT_OBJECT_FOCUS, toolBar, OBJID_CLIENT, index + 1);
    }

    // Lets the bar handle a message that can move its hot item (the pointer, an arrow key);
    // while the bar has the keyboard, the mark stays on a button, and a button that takes it
    // is announced.
    LRESULT keepFocusMark(HWND toolBar, UINT message, WPARAM wParam, LPARAM lParam)
    {
        const int before = hotItem(toolBar);
        const LRESULT result = ::DefSubclassProc(toolBar, message, wParam, lParam);
        if (::GetFocus() != toolBar)
            return result;
        // The pointer going off the button, onto the bar beside it or off the bar, takes the
        // hot mark away; the focus keeps it.
        if (hotItem(toolBar) < 0)
            ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(before < 0 ? 0 : before), 0);
        const int after = hotItem(toolBar);
        if (after >= 0 && after != before)
            announceFocusedButton(toolBar, after);
        return result;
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
            return keepFocusMark(toolBar, message, wParam, lParam);
        case WM_SETFOCUS: {
            // The system raised the bar's focus event before this message: the button's
            // comes after it, and is the one a screen reader reads.
            const LRESULT result = ::DefSubclassProc(toolBar, message, wParam, lParam);
            ::SendMessageW(toolBar, TB_SETHOTITEM, 0, 0);
            announceFocusedButton(toolBar, 0);
            return result;
        }
        case WM_KILLFOCUS:
            ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0);
            break;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
            return keepFocusMark(toolBar, message, wParam, lParam);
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
