#include "fmMain.h"

#include "Application.h"
#include "FileNames.h"
#include "Messages.h"
#include "RunLog.h"
#include "RunStep.h"
#include "WideText.h"
#include "WindowTexts.h"
#include "WindowsError.h"

#include <windowsx.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tolvane {

namespace {

    constexpr wchar_t formClassName[] = L"TForm1";
    constexpr wchar_t formCaption[] = L"Tolvane";
    // The form's place and outer size (frame included) on the screen, in pixels.
    constexpr int formLeft = 387;
    constexpr int formTop = 261;
    constexpr int formWidth = 243;
    constexpr int formHeight = 159;
    constexpr int toolBarHeight = 29;
    constexpr int statusBarHeight = 19;
    // A tool button's size when the bar shows images only.
    constexpr int toolButtonWidth = 23;
    constexpr int toolButtonHeight = 22;
    constexpr int imageSize = 16;
    constexpr int fontHeight = -12; // negative: the characters' height, 12 pixels

    // The tool button's picture and the window's icon: resource 1 (tolvane.rc).
    constexpr WORD iconResource = 1;

    // The face name is Shift-JIS bytes, as the form stores it.
    HFONT createFont(const char *name, BYTE pitchAndFamily)
    {
        return ::CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily,
            shiftJisToWide(name).c_str());
    }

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

    m_formFont = createFont(windowTexts::formFontName, DEFAULT_PITCH | FF_DONTCARE);
    m_memoFont = createFont(windowTexts::memoFontName, FIXED_PITCH | FF_MODERN);

    // Created hidden; start-up shows it.
    if (!::CreateWindowExW(0, formClassName, formCaption, WS_OVERLAPPEDWINDOW, formLeft, formTop,
            formWidth, formHeight, nullptr, nullptr, instance, this))
        throw windowsError(::GetLastError(), "Cannot create the window");
}

TForm1::~TForm1()
{
    if (m_handle)
        ::DestroyWindow(m_handle);
    if (ImageList1)
        ImageList_Destroy(ImageList1);
    if (m_memoFont)
        ::DeleteObject(m_memoFont);
    if (m_formFont)
        ::DeleteObject(m_formFont);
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
        HANDLE_MSG(hwnd, WM_DROPFILES, onDropFiles);
        HANDLE_MSG(hwnd, WM_DESTROY, onDestroy);
    case WM_SETFOCUS:
        // The text area is the form's active control.
        ::SetFocus(Memo1);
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

    // Lines wrap at the memo's width: no horizontal scrolling.
    Memo1 = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL
            | ES_WANTRETURN,
        0, toolBarHeight, 0, 0, window, nullptr, m_instance, nullptr);
    ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(m_memoFont), FALSE);
    ::SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0); // as much as the control can hold

    // Placed by onSize, like the tool bar; no parts, and nothing ever writes to it.
    StatusBar1 = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0, 0,
        statusBarHeight, window, nullptr, m_instance, nullptr);
    ::SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(m_formFont), FALSE);

    ::DragAcceptFiles(window, TRUE);
    return ToolBar1 && Memo1 && StatusBar1;
}

void TForm1::createToolBar()
{
    ImageList1 = ImageList_Create(imageSize, imageSize, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (HICON icon = static_cast<HICON>(::LoadImageW(
            m_instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, imageSize, imageSize, 0))) {
        ImageList_AddIcon(ImageList1, icon);
        ::DestroyIcon(icon);
    }

    // Flat, images only, no tooltips; its height is fixed, so onSize places it.
    ToolBar1 = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_TOP | CCS_NORESIZE | CCS_NOPARENTALIGN
            | CCS_NODIVIDER,
        0, 0, 0, toolBarHeight, m_handle, nullptr, m_instance, nullptr);
    ::SendMessageW(ToolBar1, WM_SETFONT, reinterpret_cast<WPARAM>(m_formFont), FALSE);
    ::SendMessageW(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ImageList1));
    ::SendMessageW(ToolBar1, TB_SETMAXTEXTROWS, 0, 0);

    TBBUTTON ToolButton1 {};
    ToolButton1.iBitmap = 0;
    ToolButton1.idCommand = toolButton1Id;
    ToolButton1.fsState = TBSTATE_ENABLED;
    ToolButton1.fsStyle = BTNS_BUTTON;
    ToolButton1.iString = -1; // no caption
    ::SendMessageW(ToolBar1, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&ToolButton1));
    ::SendMessageW(ToolBar1, TB_SETBUTTONSIZE, 0, MAKELPARAM(toolButtonWidth, toolButtonHeight));
}

void TForm1::onSize(HWND, UINT, int width, int height)
{
    // The bars keep their heights; the memo takes what lies between them.
    ::MoveWindow(ToolBar1, 0, 0, width, toolBarHeight, TRUE);
    ::MoveWindow(StatusBar1, 0, height - statusBarHeight, width, statusBarHeight, TRUE);
    ::MoveWindow(Memo1, 0, toolBarHeight, width,
        std::max(0, height - toolBarHeight - statusBarHeight), TRUE);
}

void TForm1::onCommand(HWND, int id, HWND control, UINT code)
{
    // From the button, or from its key (an accelerator's command has code 1 and no control).
    if (id == toolButton1Id && (control == ToolBar1 || (!control && code == 1)))
        ToolButton1Click();
}

void TForm1::onDropFiles(HWND, HDROP drop)
{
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

void TForm1::onDestroy(HWND) { ::PostQuitMessage(0); }

void TForm1::ToolButton1Click()
{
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

void TForm1::runFileNames(const std::vector<std::string> &fileNames)
{
    // The edge of a handler: the message loop calls this.
    try {
        runDroppedMelodies(fileNames);
    } catch (const std::exception &error) {
        Application::handleException(m_handle, error);
    }
}

void TForm1::runDroppedMelodies(const std::vector<std::string> &fileNames)
{
    ::SetWindowTextW(Memo1, L"");
    for (const std::string &fileName : fileNames) {
        // Each file is the edge of a handler of its own: one that fails is reported, and the
        // series goes on with the next.
        try {
            runMelody(fileName);
        } catch (const std::exception &error) {
            Application::handleException(m_handle, error);
        }
    }
}

void TForm1::runMelody(const std::string &fileName)
{
    const RunOutcome outcome = runPatch(fileName);
    const std::string shown = outcome.log ? joinLines(*outcome.log) : messages::logNotFound;
    if (!shown.empty())
        appendToMemo(shown);
    // The log stops where the failure stopped the run; the report says why, so that a save
    // that failed never looks like a run that went well.
    if (outcome.failure)
        Application::handleException(m_handle, std::runtime_error(*outcome.failure));
}

void TForm1::appendToMemo(const std::string &text)
{
    // Set as a whole, so that the memo shows the text from its first line.
    const std::wstring before = windowText(Memo1);
    const std::wstring added = shiftJisToWide(text);
    ::SetWindowTextW(Memo1, before.empty() ? added.c_str() : (before + L"\r\n" + added).c_str());
}

} // namespace tolvane
