#include "fmMain.h"

#include "Application.h"
#include "FileNames.h"
#include "FocusMark.h"
#include "LiveRegion.h"
#include "Messages.h"
#include "OutcomeText.h"
#include "RunLog.h"
#include "RunStep.h"
#include "TabStops.h"
#include "TolvaneU.h"
#include "WideText.h"
#include "WindowTexts.h"
#include "WindowsError.h"

#include <windowsx.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tolvane {

namespace {

    constexpr wchar_t formClassName[] = L"TForm1";
    constexpr wchar_t formCaption[] = L"Tolvane";
    // The form's place on the screen, in pixels; its outer size (frame included) and the
    // bars' heights are sizes at 96 DPI, scaled to the window's DPI.
    constexpr int formLeft = 387;
    constexpr int formTop = 261;
    constexpr int formWidth = 243;
    constexpr int formHeight = 159;
    constexpr int toolBarHeight = 29;
    constexpr int statusBarHeight = 19;
    // A tool button's size when the bar shows images only.
    constexpr int toolButtonWidth = 23;
    constexpr int toolButtonHeight = 22;

    // What assistive technology reads for the tool button: what it does, and its shortcut,
    // which the text of a tool bar's button is the only place for.
    std::wstring toolButtonText()
    {
        return shiftJisToWide(windowTexts::toolButtonName) + L" (Ctrl+O)";
    }
    // The second button's, as Play and as Stop.
    std::wstring playButtonText(bool playing)
    {
        return shiftJisToWide(playing ? windowTexts::stopButtonName : windowTexts::playButtonName)
            + L" (Ctrl+P)";
    }

    // Posted to the form once it is shown: run the command line's melodies. Handled in the
    // window procedure, so that a modal loop (a message box, the wait for a run's turn) that
    // dispatches it does not drop it.
    constexpr UINT runNamedFilesMessage = WM_APP + 1;

    // Dropped files run only when they are melodies: extension .mld in any case.
    bool isMelodyName(const std::string &fileName)
    {
        std::string extension = extractFileExt(fileName);
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return extension == ".mld";
    }

    std::string joinLines(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const std::string &line : lines) {
            if (&line != &lines.front())
                text += "\r\n";
            text += line;
        }
        return text;
    }

    std::wstring windowText(HWND window)
    {
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }

} // namespace

TForm1::TForm1(HINSTANCE instance)
    : m_instance(instance)
{
    WNDCLASSEXW formClass {};
    formClass.cbSize = sizeof formClass;
    formClass.lpfnWndProc = windowProcedure;
    formClass.hInstance = instance;
    formClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(iconResource));
    formClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(iconResource),
        IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    formClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    formClass.lpszClassName = formClassName;
    if (!::RegisterClassExW(&formClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw windowsError(::GetLastError(), "Cannot register the window class");

    // Created hidden; start-up shows it. Its size is the one at 96 DPI until it knows its
    // own DPI (onCreate).
    if (!::CreateWindowExW(0, formClassName, formCaption, WS_OVERLAPPEDWINDOW, formLeft, formTop,
            formWidth, formHeight, nullptr, nullptr, instance, this))
        throw windowsError(::GetLastError(), "Cannot create the window");
}

TForm1::~TForm1()
{
    // The controls go first, and the fonts and pictures they were drawing with after them.
    if (m_handle)
        ::DestroyWindow(m_handle);
}

LRESULT CALLBACK TForm1::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *form
            = static_cast<TForm1 *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        form->m_handle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *form = reinterpret_cast<TForm1 *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return ::DefWindowProcW(window, message, wParam, lParam);
    // The last edge before the system: no exception may go on into it.
    try {
        return form->handleMessage(message, wParam, lParam);
    } catch (const std::exception &error) {
        Application::handleException(window, error);
        return 0;
    }
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hwnd = m_handle;
    switch (message) {
        HANDLE_MSG(hwnd, WM_CREATE, onCreate);
        HANDLE_MSG(hwnd, WM_SIZE, onSize);
        HANDLE_MSG(hwnd, WM_COMMAND, onCommand);
        HANDLE_MSG(hwnd, WM_NOTIFY, onNotify);
        HANDLE_MSG(hwnd, WM_DROPFILES, onDropFiles);
        HANDLE_MSG(hwnd, WM_DESTROY, onDestroy);
    case WM_ACTIVATE:
        onActivate(LOWORD(wParam));
        break; // the system gives the form the keyboard again, which WM_SETFOCUS passes on
    case runNamedFilesMessage:
        onRunNamedFiles();
        return 0;
    case PlayThread::progressMessage:
        onPlayProgress();
        return 0;
    case PlayThread::endedMessage:
        onPlayEnded(static_cast<unsigned>(wParam));
        return 0;
    case WM_SETFOCUS:
        // The text area is the form's active control, until the keyboard went to the bar.
        ::SetFocus(m_focused ? m_focused : Memo1);
        return 0;
    case WM_DPICHANGED:
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT *>(lParam));
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        m_handle = nullptr;
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL TForm1::onCreate(HWND window, LPCREATESTRUCT)
{
    createToolBar();
    createMemoLabel();

    // Lines wrap at the memo's width: no horizontal scrolling.
    Memo1 = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL
            | ES_WANTRETURN,
        0, 0, 0, 0, window, nullptr, m_instance, nullptr);
    ::SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0); // as much as the control can hold

    // Placed by onSize, like the tool bar; no parts. It says how the last run ended.
    StatusBar1 = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0, 0, 0,
        window, nullptr, m_instance, nullptr);
    if (!ToolBar1 || !Memo1 || !StatusBar1)
        return FALSE;
    makeLiveRegion(StatusBar1);
    makeTabStops(Memo1, ToolBar1);
    m_play = std::make_unique<PlayThread>(window);

    // The sizes at the DPI of the monitor the window is on; the place stays.
    applyScale(windowDpi(window));
    ::SetWindowPos(window, nullptr, 0, 0, scaled(formWidth), scaled(formHeight),
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    ::DragAcceptFiles(window, TRUE);
    return TRUE;
}

void TForm1::createToolBar()
{
    // Flat, images only, no tooltips; its height is fixed, so onSize places it. The button's
    // text is for assistive technology alone: with mixed buttons, a button shows its text only
    // with BTNS_SHOWTEXT, and with no TBSTYLE_TOOLTIPS the bar makes no tooltip of it.
    ToolBar1 = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP | CCS_NORESIZE
            | CCS_NOPARENTALIGN | CCS_NODIVIDER,
        0, 0, 0, 0, m_handle, nullptr, m_instance, nullptr);
    ::SendMessageW(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(ToolBar1, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    ::SendMessageW(ToolBar1, TB_SETMAXTEXTROWS, 0, 0);
    // The bar's string list ends in an empty string: the last text's own NUL and c_str()'s.
    const std::wstring strings = toolButtonText() + L'\0' + playButtonText(false) + L'\0';
    const LRESULT text
        = ::SendMessageW(ToolBar1, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(strings.c_str()));

    TBBUTTON buttons[2] {};
    TBBUTTON &ToolButton1 = buttons[0];
    ToolButton1.iBitmap = exclamationImage;
    ToolButton1.idCommand = toolButton1Id;
    ToolButton1.fsState = TBSTATE_ENABLED;
    ToolButton1.fsStyle = BTNS_BUTTON;
    ToolButton1.iString = text;
    // Play: enabled once a run has saved a patched copy.
    TBBUTTON &ToolButton2 = buttons[1];
    ToolButton2.iBitmap = playImage;
    ToolButton2.idCommand = toolButton2Id;
    ToolButton2.fsState = 0;
    ToolButton2.fsStyle = BTNS_BUTTON;
    ToolButton2.iString = text + 1;
    ::SendMessageW(ToolBar1, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
}

void TForm1::createMemoLabel()
{
    // The label of an edit control is the static control before it, shown or not: the
    // accessibility proxies of Windows (and of Wine) read its text as the control's name.
    m_memoLabel = ::CreateWindowExW(0, L"STATIC", shiftJisToWide(windowTexts::memoName).c_str(),
        WS_CHILD | SS_LEFT, 0, 0, 0, 0, m_handle, nullptr, m_instance, nullptr);
}

void TForm1::applyScale(UINT dpi)
{
    auto made = std::make_unique<ScaledResources>(m_instance, dpi);
    ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(made->memoFont), TRUE);
    ::SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(made->formFont), TRUE);
    ::SendMessageW(ToolBar1, WM_SETFONT, reinterpret_cast<WPARAM>(made->formFont), TRUE);
    ::SendMessageW(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(made->ImageList1));
    ::SendMessageW(ToolBar1, TB_SETBUTTONSIZE, 0,
        MAKELPARAM(scaledSize(toolButtonWidth, dpi), scaledSize(toolButtonHeight, dpi)));
    ::SendMessageW(m_handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made->smallIcon));
    ::SendMessageW(m_handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made->largeIcon));
    m_dpi = dpi;
    // The controls have the new fonts and pictures: the old ones go.
    m_scaled = std::move(made);
}

void TForm1::onDpiChanged(UINT dpi, const RECT &suggested)
{
    applyScale(dpi);
    // The system's rectangle for the new DPI; onSize lays the controls out in it.
    ::SetWindowPos(m_handle, nullptr, suggested.left, suggested.top,
        suggested.right - suggested.left, suggested.bottom - suggested.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(m_handle, nullptr, TRUE);
}

void TForm1::onSize(HWND, UINT, int width, int height)
{
    // The bars keep their heights; the memo takes what lies between them.
    const int barHeight = scaled(toolBarHeight);
    const int statusHeight = scaled(statusBarHeight);
    ::MoveWindow(ToolBar1, 0, 0, width, barHeight, TRUE);
    ::MoveWindow(StatusBar1, 0, height - statusHeight, width, statusHeight, TRUE);
    ::MoveWindow(Memo1, 0, barHeight, width, std::max(0, height - barHeight - statusHeight), TRUE);
}

void TForm1::onActivate(UINT state)
{
    // The control that has the keyboard gets it back when the form is active again.
    const HWND focus = ::GetFocus();
    if (state == WA_INACTIVE && (focus == Memo1 || focus == ToolBar1))
        m_focused = focus;
}

void TForm1::onCommand(HWND, int id, HWND control, UINT code)
{
    // From the button, or from its key (an accelerator's command has code 1 and no control).
    if (control != ToolBar1 && (control || code != 1))
        return;
    if (id == toolButton1Id)
        ToolButton1Click();
    else if (id == toolButton2Id)
        ToolButton2Click();
}

LRESULT TForm1::onNotify(HWND window, int id, NMHDR *header)
{
    // The bar draws its button, and the form the focus mark over it.
    if (header->hwndFrom == ToolBar1 && header->code == NM_CUSTOMDRAW)
        return drawToolBarFocus(*reinterpret_cast<const NMTBCUSTOMDRAW *>(header), m_dpi);
    return FORWARD_WM_NOTIFY(window, id, header, ::DefWindowProcW);
}

void TForm1::onDropFiles(HWND, HDROP drop)
{
    // A drop while a run waits for its turn is not taken.
    if (m_waiting) {
        ::DragFinish(drop);
        return;
    }
    stopPlay();
    std::vector<std::string> fileNames;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        std::wstring name(::DragQueryFileW(drop, index, nullptr, 0) + 1, L'\0');
        name.resize(::DragQueryFileW(drop, index, name.data(), static_cast<UINT>(name.size())));
        std::string fileName = toUtf8(name);
        if (isMelodyName(fileName))
            fileNames.push_back(std::move(fileName));
    }
    ::DragFinish(drop);
    if (!fileNames.empty())
        runDroppedMelodies(fileNames);
}

void TForm1::onDestroy(HWND)
{
    // Silent before the form goes: the thread posts to it no more.
    if (m_play)
        m_play->stop();
    removeLiveRegion(StatusBar1);
    ::PostQuitMessage(0);
}

void TForm1::ToolButton1Click()
{
    // A click (or ctrl+o) while a run waits for its turn is not taken.
    if (m_waiting)
        return;
    // This is the edge of an event handler: nothing may go on into the window procedure.
    try {
        // The log's path first: a program that cannot find its own file fails before the
        // dialog.
        runLogFileName();
        if (!OpenDialog1.execute(m_handle))
            return;
        ::SetWindowTextW(Memo1, L"");
        runMelody(OpenDialog1.fileName());
    } catch (const std::exception &error) {
        Application::handleException(m_handle, error);
    }
}

void TForm1::runOnceShown(std::vector<std::string> fileNames)
{
    m_namedFiles = std::move(fileNames);
    // From the message loop, once the form is on the screen and painted.
    if (!m_namedFiles.empty())
        ::PostMessageW(m_handle, runNamedFilesMessage, 0, 0);
}

void TForm1::onRunNamedFiles()
{
    if (!m_waiting && !m_namedFiles.empty())
        runDroppedMelodies(std::exchange(m_namedFiles, {}));
}

void TForm1::runDroppedMelodies(const std::vector<std::string> &fileNames)
{
    ::SetWindowTextW(Memo1, L"");
    for (const std::string &fileName : fileNames) {
        // Each file is the edge of a handler of its own: one that fails is reported, and the
        // series goes on with the next.
        try {
            if (!runMelody(fileName))
                return; // the form was closed while the run waited
        } catch (const std::exception &error) {
            Application::handleException(m_handle, error);
        }
    }
}

bool TForm1::runMelody(const std::string &fileName)
{
    // A new run stops the play, and the copy it played is the old run's.
    stopPlay();
    m_playable.clear();
    showPlayButton(false);
    // The log follows what Memo1 showed before the run, in place of a wait's line.
    const std::wstring before = windowText(Memo1);
    RunOutcome outcome;
    try {
        outcome = runPatch(fileName, *this);
    } catch (const std::exception &error) {
        showOutcome(outcomeText(error));
        throw; // to the handler's edge, which reports it
    }
    if (outcome.givenUp)
        return false;
    // Saved: the run's last line says so, and nothing failed after it.
    if (outcome.endedNormally() && !outcome.failure) {
        m_playable = outputFileName(fileName);
        showPlayButton(false);
    }
    const std::string shown = outcome.log ? joinLines(*outcome.log) : messages::logNotFound;
    if (shown.empty())
        ::SetWindowTextW(Memo1, before.c_str());
    else
        showAfter(before, shiftJisToWide(shown));
    // Before the report, so that the status bar says it when the box is gone.
    showOutcome(outcomeText(outcome));
    // The log stops where the failure stopped the run; the report says why, so that a save
    // that failed never looks like a run that went well.
    if (outcome.failure)
        Application::handleException(m_handle, std::runtime_error(*outcome.failure));
    return true;
}

void TForm1::showAfter(const std::wstring &before, const std::wstring &added)
{
    // Set as a whole, so that the memo shows the text from its first line.
    ::SetWindowTextW(Memo1, before.empty() ? added.c_str() : (before + L"\r\n" + added).c_str());
}

void TForm1::showOutcome(const OutcomeText &outcome)
{
    showStatus(outcome.encoding == OutcomeText::Encoding::ShiftJis ? shiftJisToWide(outcome.bytes)
                                                                   : toWide(outcome.bytes));
}

void TForm1::showStatus(const std::wstring &text)
{
    ::SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The keyboard stays on the button or in Memo1: a screen reader learns of the end from
    // these events.
    announceLiveChange(StatusBar1);
}

void TForm1::ToolButton2Click()
{
    // Ctrl+P comes here whether the button is enabled or not.
    if (m_waiting || m_playable.empty())
        return;
    if (m_playing) {
        stopPlay();
        return;
    }
    const int length = LOWORD(::SendMessageW(StatusBar1, SB_GETTEXTLENGTHW, 0, 0));
    m_statusBeforePlay.assign(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(StatusBar1, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(m_statusBeforePlay.data()));
    m_statusBeforePlay.resize(static_cast<std::size_t>(length));
    m_playing = m_play->start(m_playable);
    showPlayButton(true);
}

void TForm1::onPlayProgress()
{
    // Only the status text: a screen reader that wants it reads it there, and is not told of
    // each tenth of a second.
    if (m_playing) {
        const std::wstring text = m_play->statusText();
        ::SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

void TForm1::onPlayEnded(unsigned number)
{
    if (number != m_playing)
        return; // a play already stopped
    const std::optional<std::string> failure = m_play->finish(number);
    m_playing = 0;
    showPlayButton(false);
    showStatus(m_statusBeforePlay);
    // No MIDI output, or a melody that cannot be played: said, and the form carries on.
    if (failure)
        Application::handleException(m_handle, std::runtime_error(*failure));
}

void TForm1::stopPlay()
{
    if (!m_playing)
        return;
    m_play->stop();
    m_playing = 0;
    showPlayButton(false);
    showStatus(m_statusBeforePlay);
}

void TForm1::showPlayButton(bool playing)
{
    const std::wstring text = playButtonText(playing);
    TBBUTTONINFOW info {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_IMAGE | TBIF_TEXT | TBIF_STATE;
    info.iImage = playing ? stopImage : playImage;
    info.pszText = const_cast<wchar_t *>(text.c_str());
    info.fsState = playing || !m_playable.empty() ? TBSTATE_ENABLED : 0;
    ::SendMessageW(ToolBar1, TB_SETBUTTONINFOW, toolButton2Id, reinterpret_cast<LPARAM>(&info));
}

bool TForm1::waitForTurn(const std::string &folder, TurnSignal turn)
{
    // Only this wait keeps the form going (redrawn, moved, closed); the run itself is on the
    // form's thread, as every run is.
    showAfter(windowText(Memo1), shiftJisToWide(windowTexts::waitingForTurn) + toWide(folder));
    m_waiting = true;
    bool taken = false;
    try {
        taken = waitHandlingMessages(static_cast<HANDLE>(turn));
    } catch (...) {
        m_waiting = false;
        throw;
    }
    m_waiting = false;
    // Files named on the command line that came meanwhile run after this run.
    if (taken && !m_namedFiles.empty())
        ::PostMessageW(m_handle, runNamedFilesMessage, 0, 0);
    return taken;
}

bool TForm1::waitHandlingMessages(HANDLE turn)
{
    // Never a wait without messages on the form's thread: the form would not be redrawn, and
    // programs that send to every window would wait for it.
    for (;;) {
        const DWORD woken
            = ::MsgWaitForMultipleObjectsEx(1, &turn, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // WAIT_ABANDONED_0: the last owner died holding it; the mutex is ours all the same.
        if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1)
            throw windowsError(::GetLastError(), "Cannot wait for the run's turn");
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the message loop of start-up, which ends on it too.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (!m_handle)
            return false; // the form was closed
    }
}

} // namespace tolvane
