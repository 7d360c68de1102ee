#include "TabStops.h"

#include <commctrl.h>

#include <algorithm>

namespace tolvane {

namespace {

    constexpr UINT_PTR memoSubclass = 1;
    constexpr UINT_PTR toolBarSubclass = 2;
    // The button that the bar's focus mark goes to as the bar takes the keyboard, set before
    // the Tab key gives it: the first one, or for Shift+Tab the last one enabled.
    constexpr wchar_t enteredButton[] = L"TolvaneEnteredButton";

    // Tab or Shift+Tab: from Memo1 to the bar's buttons, each one enabled in its turn, and on
    // to Memo1 again. Ctrl+Tab and Alt+Tab are not the form's.
    bool isTabKey(WPARAM key)
    {
        return key == VK_TAB && !(::GetKeyState(VK_CONTROL) & 0x8000)
            && !(::GetKeyState(VK_MENU) & 0x8000);
    }
    bool isShiftHeld() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

    bool isEnabled(HWND toolBar, int index)
    {
        TBBUTTON button {};
        return ::SendMessageW(toolBar, TB_GETBUTTON, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&button))
            && (button.fsState & TBSTATE_ENABLED);
    }

    // The next enabled button from `index` on in the direction `step` (1 or -1), -1 for none.
    int enabledButton(HWND toolBar, int index, int step)
    {
        const int count = static_cast<int>(::SendMessageW(toolBar, TB_BUTTONCOUNT, 0, 0));
        for (; index >= 0 && index < count; index += step) {
            if (isEnabled(toolBar, index))
                return index;
        }
        return -1;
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
                const HWND bar = reinterpret_cast<HWND>(toolBar);
                const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
                const int entered
                    = isShiftHeld() ? enabledButton(bar, count - 1, -1) : enabledButton(bar, 0, 1);
                ::SetPropW(bar, enteredButton,
                    reinterpret_cast<HANDLE>(static_cast<INT_PTR>(std::max(entered, 0))));
                ::SetFocus(bar);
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
                const int step = isShiftHeld() ? -1 : 1;
                const int next = enabledButton(toolBar, focusedButton(toolBar) + step, step);
                if (next < 0) {
                    ::SetFocus(reinterpret_cast<HWND>(memo));
                } else {
                    ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(next), 0);
                    announceFocusedButton(toolBar, next);
                }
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
            const auto entered = static_cast<int>(
                reinterpret_cast<INT_PTR>(::RemovePropW(toolBar, enteredButton)));
            ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(entered), 0);
            announceFocusedButton(toolBar, entered);
            return result;
        }
        case WM_KILLFOCUS:
            ::SendMessageW(toolBar, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0);
            break;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
            return keepFocusMark(toolBar, message, wParam, lParam);
        case WM_NCDESTROY:
            ::RemovePropW(toolBar, enteredButton);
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
