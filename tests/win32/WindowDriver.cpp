/*
 * Drives a running program from outside, as a person at the screen would. Keys and clicks go
 * through xdotool to the X server; the results are read back with window messages, and through
 * memory allocated in the program where a message needs a buffer there. RunningProgram starts the
 * process and waits for its form, which the other methods then act on. Since input arrives
 * asynchronously, most actions end in waitFor, which polls for the visible effect before the next
 * key is sent. A run goes from the tool button to the open dialog, the typed name, and then
 * waitForRunEnd, which tells whether a message box came up.
 */
#include "WindowDriver.h"

#include "WideText.h"

#include <commctrl.h>
#include <dlgs.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h> // DROPFILES

#include <chrono>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tolvane::test {

namespace {

    using namespace std::chrono_literals;

    // Wine starts a program in a second or two, and a run takes milliseconds; these limits
    // only end a test whose window never comes.
    constexpr auto patience = 30s;
    // The limit for one message's answer. With SMTO_ABORTIFHUNG the call gives up sooner when the
    // system already takes the window's thread for hung.
    constexpr UINT replyTimeoutMs = 5000;

    // Wine runs a program of this machine through ntdll's spawn call, with the environment
    // Wine itself was started with (DISPLAY among it).
    using UnixSpawn = LONG(CDECL *)(char *const argv[], int wait);

    UnixSpawn unixSpawn()
    {
        // Looked up once, on the first call. Outside Wine, ntdll has no such export and the lookup
        // gives null.
        static const auto spawn = reinterpret_cast<UnixSpawn>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
        if (!spawn)
            throw std::runtime_error("these tests run under Wine only");
        return spawn;
    }

    std::string decimal(LONG value) { return std::to_string(value); }

    DWORD processOf(HWND window)
    {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        return process;
    }

    DWORD threadOf(HWND window) { return ::GetWindowThreadProcessId(window, nullptr); }

    // GetFocus answers only for the caller's own input queue; GetGUIThreadInfo reads that of
    // another process's thread. Null when the call fails or nothing there has the focus.
    HWND focusOfThread(DWORD thread)
    {
        GUITHREADINFO info {};
        info.cbSize = sizeof info;
        return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    }

    // Open dialogs and message boxes share the window class "#32770", so the control ids tell them
    // apart: the name field is either cmb13 or edt1.
    bool isOpenDialog(HWND window)
    {
        return ::GetDlgItem(window, cmb13) || ::GetDlgItem(window, edt1);
    }

    // An open dialog has an IDOK button as well, so it has to be ruled out first.
    bool isMessageBox(HWND window) { return !isOpenDialog(window) && ::GetDlgItem(window, IDOK); }

    // A top-level window of `process` of that class that `accept` takes; null when none is.
    HWND findTopLevel(DWORD process, const char *windowClass, bool (*accept)(HWND))
    {
        // The callback captures nothing, so that it converts to the plain function pointer
        // EnumWindows takes; what it looks for and what it finds travel through the LPARAM.
        struct Search {
            DWORD process;
            const char *windowClass;
            bool (*accept)(HWND);
            HWND found;
        } search { process, windowClass, accept, nullptr };
        ::EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto &s = *reinterpret_cast<Search *>(parameter);
                if (processOf(window) == s.process && className(window) == s.windowClass
                    && s.accept(window)) {
                    // Returning FALSE stops the enumeration, so the first window that fits is the
                    // result.
                    s.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Memory in another process, for the messages whose parameter points at a buffer.
    class RemoteMemory {
    public:
        // The process handle is borrowed, not closed here, and has to stay open as long as this
        // object lives.
        RemoteMemory(HANDLE process, std::size_t size)
            : m_process(process)
            , m_address(::VirtualAllocEx(
                  process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))
        {
            if (!m_address)
                throw std::runtime_error("cannot allocate memory in the program");
        }
        // Left to the program when it takes the memory over (an HDROP is freed by DragFinish).
        void release() { m_address = nullptr; }
        ~RemoteMemory()
        {
            // MEM_RELEASE takes a size of 0 and frees the whole allocation. After release() there
            // is nothing left to free.
            if (m_address)
                ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        }
        // A copy would free the same address a second time.
        RemoteMemory(const RemoteMemory &) = delete;
        RemoteMemory &operator=(const RemoteMemory &) = delete;

        void *address() const { return m_address; }
        void write(const void *data, std::size_t size)
        {
            if (!::WriteProcessMemory(m_process, m_address, data, size, nullptr))
                throw std::runtime_error("cannot write memory in the program");
        }
        void read(void *data, std::size_t size) const
        {
            if (!::ReadProcessMemory(m_process, m_address, data, size, nullptr))
                throw std::runtime_error("cannot read memory in the program");
        }

    private:
        HANDLE m_process;
        void *m_address;
    };

} // namespace

// The condition is tested before the deadline, so a state that already holds returns at once, and
// one that comes true during the last sleep still counts. It runs every 50 ms and may store what
// it found: several callers keep the window handle that way. An exception it throws passes through
// to the caller.
void waitFor(const std::function<bool()> &done, const std::string &what)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("timed out waiting for " + what);
        std::this_thread::sleep_for(50ms);
    }
}

// The words go to the program of this machine as they are: UTF-8, as X programs take them.
bool unixCommand(std::vector<std::string> words)
{
    // The pointers lead into the strings of `words`, which is taken by value so that they are
    // writable and outlive the call.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    // The list ends with a null pointer, as argv does for the exec family. The second argument of
    // 1 makes the call wait for the command, so the result is its exit status and 0 means success.
    argv.push_back(nullptr);
    return unixSpawn()(argv.data(), 1) == 0;
}

bool xdotool(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words { "xdotool" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    return unixCommand(words);
}

// The text is passed as $1 instead of being pasted into the script, so quotes and dollar signs in
// it reach xclip unchanged; the "sh" before it only fills $0. printf %s adds no newline.
void copyToXClipboard(const std::string &text)
{
    // xclip stays in the background and serves the selection until another program takes it.
    if (!unixCommand(
            { "sh", "-c", "printf %s \"$1\" | xclip -selection clipboard -i", "sh", text }))
        throw std::runtime_error("xclip failed");
}

std::string windowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(
            window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &length))
        throw std::runtime_error("the window does not answer");
    // One character more than the length, for the NUL that WM_GETTEXT writes and counts in its
    // buffer size.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
        SMTO_ABORTIFHUNG, replyTimeoutMs, &got);
    // WM_GETTEXTLENGTH may report more than the text really has, so the result is cut at the first
    // NUL. If WM_GETTEXT gets no answer, the buffer is still all zeros and the text comes out
    // empty.
    text.resize(std::wcslen(text.c_str()));
    return toUtf8(text);
}

// Asks the window's client object for its name through MSAA. The result is empty both when there
// is no such object and when it has no name.
std::string accessibleName(HWND window)
{
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string name;
    IAccessible *object = nullptr;
    if (SUCCEEDED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
            __uuidof(IAccessible), reinterpret_cast<void **>(&object)))) {
        VARIANT self {};
        // CHILDID_SELF as a VT_I4 asks for the object's own name, not that of one of its children.
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        // Compared with S_OK because an object without a name answers S_FALSE, which SUCCEEDED
        // would let through. The string belongs to the caller, hence SysFreeString.
        if (object->get_accName(self, &text) == S_OK && text) {
            name = toUtf8(std::wstring(text, ::SysStringLen(text)));
            ::SysFreeString(text);
        }
        // Released before CoUninitialize, while COM is still up on this thread.
        object->Release();
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return name;
}

std::string className(HWND window)
{
    // A class name has at most 256 characters.
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return toUtf8(name);
}

// Looks at direct children only, in Z order, so an Edit inside a ComboBox is not found from the
// dialog. Case is ignored, as Windows does with class names.
std::vector<HWND> childrenOfClass(HWND parent, const char *windowClass)
{
    const std::wstring wanted = toWide(windowClass);
    std::vector<HWND> found;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::lstrcmpiW(toWide(className(child)).c_str(), wanted.c_str()) == 0)
            found.push_back(child);
    }
    return found;
}

std::string MessageBoxShown::text() const
{
    for (HWND label : childrenOfClass(handle, "Static")) {
        // The type sits in the low bits of the style, so the mask is needed before comparing with
        // SS_ICON. The first label with text is the message; the icon's label is passed over.
        if ((::GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK) != SS_ICON
            && !windowText(label).empty())
            return windowText(label);
    }
    return {};
}

bool MessageBoxShown::hasStopIconAndOkOnly() const
{
    int icons = 0;
    for (HWND label : childrenOfClass(handle, "Static")) {
        if ((::GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK) == SS_ICON
            && ::IsWindowVisible(label))
            ++icons;
    }
    int buttons = 0;
    for (HWND button : childrenOfClass(handle, "Button")) {
        if (::IsWindowVisible(button))
            ++buttons;
    }
    // One visible button in all and a visible IDOK together mean that OK is the only one. Hidden
    // controls are not counted.
    return icons == 1 && buttons == 1 && ::IsWindowVisible(::GetDlgItem(handle, IDOK));
}

HWND OpenDialogShown::nameField() const
{
    // An edit control of its own, or the edit inside the combo box (ComboBoxEx32, which
    // holds a ComboBox, which holds the Edit).
    HWND field = ::GetDlgItem(handle, cmb13);
    if (!field)
        return ::GetDlgItem(handle, edt1);
    // Goes down through the first child at each level until it meets the Edit. Where a level has
    // no child yet, the window reached so far is returned; the callers that poll ask again and get
    // the Edit once it exists.
    while (::lstrcmpiW(toWide(className(field)).c_str(), L"Edit") != 0) {
        HWND inner = ::GetWindow(field, GW_CHILD);
        if (!inner)
            return field;
        field = inner;
    }
    return field;
}

std::string copyProgram(
    const std::string &builtProgram, const std::string &folder, const std::string &programName)
{
    // The two are joined as they stand, so the folder has to end in a separator.
    const std::string program = folder + programName;
    // TRUE makes the copy fail when the target exists, so a program left from before is not
    // overwritten but reported.
    if (!::CopyFileW(toWide(builtProgram).c_str(), toWide(program).c_str(), TRUE))
        throw std::runtime_error("cannot copy the program to " + program);
    return program;
}

RunningProgram::RunningProgram(const std::string &program, WORD showCommand,
    const std::vector<std::string> &arguments, const std::string &workingFolder)
{
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    // Each argument in double quotes, as Explorer writes them; none of the tests' ends in "\",
    // which would escape its closing quote.
    std::wstring commandLine = L"\"" + toWide(program) + L"\"";
    for (const std::string &argument : arguments)
        commandLine += L" \"" + toWide(argument) + L"\"";
    wchar_t systemFolder[MAX_PATH] = {};
    ::GetSystemDirectoryW(systemFolder, MAX_PATH);
    // With no working folder given, the program starts in the system folder, not in its own, so a
    // relative file name does not lead to the files beside it.
    const std::wstring folder
        = workingFolder.empty() ? std::wstring(systemFolder) : toWide(workingFolder);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!::CreateProcessW(toWide(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
            nullptr, folder.c_str(), &startup, &m_process))
        throw std::runtime_error("cannot start " + program);
    ::WaitForInputIdle(
        m_process.hProcess, static_cast<DWORD>(std::chrono::milliseconds(patience).count()));
    // An idle program need not have its form on the screen yet, so the visible window is polled
    // for. m_form is set here and is what the other methods rely on.
    waitFor(
        [this] {
            m_form = findOwnTopLevel(
                "TForm1", [](HWND window) { return ::IsWindowVisible(window) != 0; });
            return m_form != nullptr;
        },
        "the form");
    // In front: the form, or the message box of a run its command line started.
    if (showCommand == SW_SHOWNORMAL)
        waitFor(
            [this] {
                const HWND front = ::GetForegroundWindow();
                return front == m_form || ::GetWindow(front, GW_OWNER) == m_form;
            },
            "the form to be active");
}

RunningProgram::~RunningProgram()
{
    // WM_CLOSE is posted, not sent, so a form that hangs does not block the test. The program has
    // ten seconds to end by itself before it is terminated.
    if (isRunning()) {
        ::PostMessageW(m_form, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(m_process.hProcess, 1);
    }
    ::WaitForSingleObject(m_process.hProcess, 10000);
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
}

HWND RunningProgram::findOwnTopLevel(const char *windowClass, bool (*accept)(HWND)) const
{
    return findTopLevel(m_process.dwProcessId, windowClass, accept);
}

// Null unless the form has exactly one direct child of that class, so a second edit control would
// make this fail instead of picking one of them. toolBar and statusBar follow the same rule.
HWND RunningProgram::memo() const
{
    const auto found = childrenOfClass(m_form, "Edit");
    return found.size() == 1 ? found.front() : nullptr;
}

HWND RunningProgram::toolBar() const
{
    const auto found = childrenOfClass(m_form, "ToolbarWindow32");
    return found.size() == 1 ? found.front() : nullptr;
}

HWND RunningProgram::statusBar() const
{
    const auto found = childrenOfClass(m_form, "msctls_statusbar32");
    return found.size() == 1 ? found.front() : nullptr;
}

HWND RunningProgram::focus() const { return focusOfThread(threadOf(m_form)); }

bool RunningProgram::isRunning() const
{
    // A wait of 0 ms only looks: the process handle is signalled once the process has ended.
    // Unlike a test of the exit code, this cannot take an exit code of 259 (STILL_ACTIVE) for a
    // running program.
    return ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

// Takes the button's position in the bar, whereas the methods below take its command id. The tool
// bar writes the rectangle through the pointer it is given, which must therefore be an address in
// its own process.
RECT RunningProgram::toolButtonRect(int index) const
{
    RemoteMemory memory(m_process.hProcess, sizeof(RECT));
    DWORD_PTR ok = 0;
    if (!::SendMessageTimeoutW(toolBar(), TB_GETITEMRECT, static_cast<WPARAM>(index),
            reinterpret_cast<LPARAM>(memory.address()), SMTO_ABORTIFHUNG, replyTimeoutMs, &ok)
        || !ok)
        throw std::runtime_error("the tool bar has no button");
    // The rectangle arrives in the tool bar's client coordinates; mapped to the desktop as two
    // points, it is in screen coordinates, where the pointer can be sent.
    RECT rect {};
    memory.read(&rect, sizeof rect);
    ::MapWindowPoints(toolBar(), HWND_DESKTOP, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// A tool bar that does not answer in time counts as disabled, since the result keeps its starting
// value.
bool RunningProgram::toolButtonEnabled(int id) const
{
    DWORD_PTR enabled = 0;
    ::SendMessageTimeoutW(toolBar(), TB_ISBUTTONENABLED, static_cast<WPARAM>(id), 0,
        SMTO_ABORTIFHUNG, replyTimeoutMs, &enabled);
    return enabled != 0;
}

int RunningProgram::toolButtonImage(int id) const
{
    DWORD_PTR image = 0;
    ::SendMessageTimeoutW(toolBar(), TB_GETBITMAP, static_cast<WPARAM>(id), 0, SMTO_ABORTIFHUNG,
        replyTimeoutMs, &image);
    return static_cast<int>(image);
}

std::string RunningProgram::toolButtonText(int id) const
{
    const auto button = static_cast<WPARAM>(id);
    DWORD_PTR length = 0;
    // Without a buffer the message returns the length alone, not counting the NUL. An unknown id
    // gives -1, which shows as negative only after the cast to a signed type; a button without
    // text gives 0. Both end in an empty string.
    if (!::SendMessageTimeoutW(
            toolBar(), TB_GETBUTTONTEXTW, button, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &length)
        || static_cast<LONG_PTR>(length) <= 0)
        return {};
    std::wstring text(length + 1, L'\0');
    RemoteMemory memory(m_process.hProcess, text.size() * sizeof(wchar_t));
    // The program's buffer starts as zeros, so if the next message writes nothing, the text reads
    // back as empty.
    memory.write(text.data(), text.size() * sizeof(wchar_t));
    ::SendMessageTimeoutW(toolBar(), TB_GETBUTTONTEXTW, button,
        reinterpret_cast<LPARAM>(memory.address()), SMTO_ABORTIFHUNG, replyTimeoutMs, &length);
    memory.read(text.data(), text.size() * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    return toUtf8(text);
}

std::string RunningProgram::statusBarText() const
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(
            statusBar(), SB_GETTEXTLENGTHW, 0, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &length))
        throw std::runtime_error("the status bar does not answer");
    // The low word is the length and the high word the way the part is drawn: 0x01000005 means 5
    // characters, so a buffer of 6.
    std::wstring text(LOWORD(length) + 1, L'\0');
    RemoteMemory memory(m_process.hProcess, text.size() * sizeof(wchar_t));
    memory.write(text.data(), text.size() * sizeof(wchar_t));
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(statusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(memory.address()),
        SMTO_ABORTIFHUNG, replyTimeoutMs, &ignored);
    memory.read(text.data(), text.size() * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    return toUtf8(text);
}

int RunningProgram::toolBarHotItem() const
{
    DWORD_PTR hot = 0;
    ::SendMessageTimeoutW(toolBar(), TB_GETHOTITEM, 0, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &hot);
    // With no hot button the tool bar answers -1; the cast through a signed type keeps it.
    return static_cast<int>(static_cast<LONG_PTR>(hot));
}

int RunningProgram::memoLinePitch() const
{
    // EM_POSFROMCHAR of an edit control answers in its result: x in the low word, y in the
    // high one.
    auto top = [this](WPARAM line) {
        // EM_LINEINDEX turns the line's number into the index of its first character, which
        // EM_POSFROMCHAR then places.
        DWORD_PTR first = 0, place = 0;
        ::SendMessageTimeoutW(
            memo(), EM_LINEINDEX, line, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &first);
        ::SendMessageTimeoutW(
            memo(), EM_POSFROMCHAR, first, 0, SMTO_ABORTIFHUNG, replyTimeoutMs, &place);
        // Read as a signed 16-bit number, because a line scrolled out above the text area has a
        // negative top: 0xFFF0 is -16.
        return static_cast<int>(static_cast<short>(HIWORD(place)));
    };
    // The difference cancels any scrolling: tops of -16 and 0 give the same 16 as tops of 0 and
    // 16. The text needs at least two lines for this.
    return top(1) - top(0);
}

int RunningProgram::memoVisibleLines() const
{
    // The system carries an edit control's messages and their buffers between processes
    // (unlike a tool bar's), so the rectangle is this program's own.
    RECT formatting {};
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(memo(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formatting),
        SMTO_ABORTIFHUNG, replyTimeoutMs, &ignored);
    const int pitch = memoLinePitch();
    // Counts whole lines only: a height of 200 at a pitch of 16 gives 12. A pitch that is not
    // positive gives 0 and avoids a division by zero.
    return pitch > 0 ? (formatting.bottom - formatting.top) / pitch : 0;
}

void RunningProgram::changeDpi(UINT dpi, const RECT &suggested)
{
    // Wine carries no buffer of WM_DPICHANGED between processes: the rectangle is put where
    // the program reads it.
    RemoteMemory memory(m_process.hProcess, sizeof(RECT));
    memory.write(&suggested, sizeof suggested);
    DWORD_PTR ignored = 0;
    // Sent, not posted, because the rectangle's memory is freed when this method returns. The low
    // and high words of the parameter are the horizontal and vertical DPI, here equal.
    if (!::SendMessageTimeoutW(m_form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
            reinterpret_cast<LPARAM>(memory.address()), SMTO_ABORTIFHUNG, replyTimeoutMs, &ignored))
        throw std::runtime_error("the form does not answer WM_DPICHANGED");
}

// The keys go to whatever window has the X keyboard focus at that moment, not to the form as such,
// so the right window has to be in front already.
void RunningProgram::pressKeys(const std::vector<std::string> &keys)
{
    std::vector<std::string> arguments { "key", "--delay", "50" };
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    if (!xdotool(arguments))
        throw std::runtime_error("xdotool failed");
}

OpenDialogShown RunningProgram::pressKeysForDialog(const std::vector<std::string> &keys)
{
    pressKeys(keys);
    return waitForOpenDialog();
}

OpenDialogShown RunningProgram::clickToolButton()
{
    pressToolButton();
    return waitForOpenDialog();
}

void RunningProgram::pressToolButton(int index)
{
    const RECT button = toolButtonRect(index);
    // The middle of the button, in the screen coordinates that toolButtonRect returns.
    const LONG x = (button.left + button.right) / 2;
    const LONG y = (button.top + button.bottom) / 2;
    if (!xdotool({ "mousemove", "--sync", decimal(x), decimal(y), "click", "1" }))
        throw std::runtime_error("xdotool failed");
}

// Looks once and does not wait, so it can also confirm that no dialog is there.
bool RunningProgram::showsOpenDialog() const
{
    return findOwnTopLevel("#32770", [](HWND window) {
        return ::IsWindowVisible(window) && isOpenDialog(window);
    }) != nullptr;
}

DWORD RunningProgram::waitForExit() const
{
    // An exit code means something only after the process has ended, hence the wait before it is
    // read.
    if (::WaitForSingleObject(
            m_process.hProcess, static_cast<DWORD>(std::chrono::milliseconds(patience).count()))
        != WAIT_OBJECT_0)
        throw std::runtime_error("timed out waiting for the program to end");
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    return code;
}

OpenDialogShown RunningProgram::pressCtrlO()
{
    // The X server takes the two in turn. (No --sync: the pointer may be there already, and
    // xdotool then waits for a move that never comes.)
    if (!xdotool({ "mousemove", "0", "0", "key", "ctrl+o" }))
        throw std::runtime_error("xdotool failed");
    return waitForOpenDialog();
}

void RunningProgram::typeIntoMemo(const std::string &text)
{
    clickIntoMemo();
    if (!xdotool({ "type", "--delay", "20", text }))
        throw std::runtime_error("xdotool failed");
    // Compares the whole text area with the typed text, so the area has to be empty beforehand.
    waitFor([&] { return memoText() == text; }, "the typed text in the text area");
}

void RunningProgram::clickIntoMemo()
{
    RECT memoRect {};
    ::GetWindowRect(memo(), &memoRect);
    const LONG x = (memoRect.left + memoRect.right) / 2;
    const LONG y = (memoRect.top + memoRect.bottom) / 2;
    if (!xdotool({ "mousemove", "--sync", decimal(x), decimal(y), "click", "1" }))
        throw std::runtime_error("xdotool failed");
    // Typing has to wait for this: the click is handled by the program some time after xdotool has
    // returned.
    waitFor([this] { return focus() == memo(); }, "the text area to take the keyboard");
}

OpenDialogShown RunningProgram::waitForOpenDialog()
{
    return test::waitForOpenDialog(m_process.dwProcessId);
}

OpenDialogShown waitForOpenDialog(DWORD process)
{
    OpenDialogShown dialog;
    waitFor(
        [&] {
            // Polled because the dialog appears some time after the key or click. The handle stays
            // in `dialog` for the second wait and for the caller.
            dialog.handle = findTopLevel(process, "#32770",
                [](HWND window) { return ::IsWindowVisible(window) && isOpenDialog(window); });
            return dialog.handle != nullptr;
        },
        "the open dialog");
    // The keyboard goes where a person's would: the name field of the dialog in front.
    waitFor(
        [&] {
            // Both are needed: the dialog may be in front before its field has the focus, and keys
            // sent then would go elsewhere. nameField is looked up afresh on each poll, as the
            // inner Edit may be created late.
            return ::GetForegroundWindow() == dialog.handle
                && focusOfThread(threadOf(dialog.handle)) == dialog.nameField();
        },
        "the name field to take the keyboard");
    // Move the pointer away, so that no tooltip or hover changes what the dialog shows.
    xdotool({ "mousemove", "0", "0" });
    return dialog;
}

void typeName(const OpenDialogShown &dialog, const std::string &fileName)
{
    if (!xdotool({ "type", "--delay", "20", fileName }))
        throw std::runtime_error("xdotool failed");
    // Return is pressed only when the field holds the full name; sent earlier, it could accept a
    // name cut short. The function does not wait for the dialog to close.
    waitFor(
        [&] { return windowText(dialog.nameField()) == fileName; }, "the typed name in the field");
    xdotool({ "key", "Return" });
}

void RunningProgram::typeName(const OpenDialogShown &dialog, const std::string &fileName)
{
    test::typeName(dialog, fileName);
}

void RunningProgram::pasteName(const OpenDialogShown &dialog, const std::string &fileName)
{
    // The field is empty, or holds the last name selected, which the paste replaces.
    copyToXClipboard(fileName);
    if (!xdotool({ "key", "ctrl+v" }))
        throw std::runtime_error("xdotool failed");
    // The paste is handled later than xdotool returns, so the name is awaited here too before
    // Return.
    waitFor(
        [&] { return windowText(dialog.nameField()) == fileName; }, "the pasted name in the field");
    xdotool({ "key", "Return" });
}

void RunningProgram::cancel(const OpenDialogShown &dialog)
{
    xdotool({ "key", "Escape" });
    // Waits until the window is destroyed, not merely hidden, so a later search cannot find this
    // dialog again.
    waitFor([&] { return !::IsWindow(dialog.handle); }, "the dialog to close");
}

// Comes back once Return is sent, while the run may still be going on; waitForRunEnd is the call
// that follows it.
void RunningProgram::run(const std::string &fileName) { typeName(clickToolButton(), fileName); }

bool RunningProgram::isIdle() const
{
    DWORD_PTR ignored = 0;
    // WM_NULL does nothing in the window, so an answer within 200 ms shows only that the form's
    // thread is taking messages. A thread busy with a run does not answer.
    return ::SendMessageTimeoutW(m_form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &ignored) != 0;
}

HWND RunningProgram::findMessageBox() const
{
    return findOwnTopLevel(
        "#32770", [](HWND window) { return ::IsWindowVisible(window) && isMessageBox(window); });
}

// Ends in one of two ways: a message box is found, or the open dialog is gone and the form answers
// messages again. True means that no box came up; otherwise `shown`, if given, receives the box.
bool RunningProgram::waitForRunEnd(MessageBoxShown *shown)
{
    auto box = [this] { return findMessageBox(); };
    // Visibility is not asked for here, so a dialog that is hidden but not yet destroyed still
    // counts as there.
    auto dialogGone = [this] {
        return !findOwnTopLevel("#32770", [](HWND window) { return isOpenDialog(window); });
    };
    HWND found = nullptr;
    waitFor(
        [&] {
            found = box();
            if (found)
                return true;
            if (!dialogGone() || !isIdle())
                return false;
            // Idle may mean the box's own loop answered: look once more after a moment.
            std::this_thread::sleep_for(200ms);
            // The wait ends with this second look whether or not it finds a box; `found` carries
            // the answer out.
            found = box();
            return true;
        },
        "the run to end");
    if (shown)
        shown->handle = found;
    return found == nullptr;
}

MessageBoxShown RunningProgram::waitForMessageBox()
{
    MessageBoxShown shown;
    if (waitForRunEnd(&shown))
        throw std::runtime_error("the run ended without a message box");
    return shown;
}

MessageBoxShown RunningProgram::nextMessageBox()
{
    MessageBoxShown shown;
    // Unlike waitForMessageBox, this does not stop when the program is idle without a box; it goes
    // on until one appears or the time is up. A box still open from before would be found again,
    // so that one has to be closed first.
    waitFor([&] { return (shown.handle = findMessageBox()) != nullptr; }, "a message box");
    return shown;
}

void RunningProgram::closeMessageBox(const MessageBoxShown &box)
{
    waitFor(
        [&] { return ::GetForegroundWindow() == box.handle; }, "the message box to be in front");
    // The box is in front for Windows a moment before X gives it the keyboard, and a Return
    // pressed in between goes nowhere (the form under it is disabled): pressed again while the
    // box is still there after a while, long past the few milliseconds a box takes to close.
    const auto end = std::chrono::steady_clock::now() + patience;
    while (true) {
        xdotool({ "key", "Return" });
        // Each Return gets up to 3 seconds to work, and the overall limit is checked after each
        // try, so with 30 seconds of patience there are about ten tries.
        const auto again = std::chrono::steady_clock::now() + 3s;
        while (::IsWindow(box.handle) && std::chrono::steady_clock::now() < again)
            std::this_thread::sleep_for(50ms);
        if (!::IsWindow(box.handle))
            return;
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("timed out waiting for the message box to close");
    }
}

void RunningProgram::dropFiles(const std::vector<std::string> &fileNames)
{
    // DROPFILES, then each name in UTF-16 with its NUL, then one more NUL: what
    // DragQueryFileW walks.
    DROPFILES header {};
    // The offset from the start of the block to the first name, which follows the header directly.
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    header.fNC = FALSE;
    const RECT client = [this] {
        RECT rect {};
        ::GetClientRect(m_form, &rect);
        return rect;
    }();
    // With fNC FALSE the point is in client coordinates. A client rectangle starts at 0, 0, so
    // half of right and bottom is the middle.
    header.pt = { client.right / 2, client.bottom / 2 };
    std::string block(reinterpret_cast<const char *>(&header), sizeof header);
    for (const std::string &name : fileNames) {
        // The NUL is made part of the string so that size() counts it: "a" adds 2 characters, 4
        // bytes.
        const std::wstring wide = toWide(name) + L'\0';
        block.append(reinterpret_cast<const char *>(wide.data()), wide.size() * sizeof(wchar_t));
    }
    // Two zero bytes, one UTF-16 NUL, end the list. With the single name "a" the block is the
    // header plus 4 and 2 bytes.
    block.append(sizeof(wchar_t), '\0');

    RemoteMemory memory(m_process.hProcess, block.size());
    memory.write(block.data(), block.size());
    // Posted, so this returns before the form has handled the drop. Until the post succeeds the
    // memory belongs to this method, and a failure here frees it as the exception leaves.
    if (!::PostMessageW(m_form, WM_DROPFILES, reinterpret_cast<WPARAM>(memory.address()), 0))
        throw std::runtime_error("cannot drop onto the form");
    // From here on the program owns the block and may read it after this method has returned, so
    // the destructor must not free it.
    memory.release();
}

} // namespace tolvane::test
