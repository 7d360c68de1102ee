#pragma once

// Drives the real tolvane.exe as a person would, under Wine on a virtual X display: the mouse
// and the keyboard come through the X server (xdotool), and what the window shows is read
// back from its controls with the ordinary Win32 calls of another program, in UTF-16: every
// text here is UTF-8.

#include "WindowsApi.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane::test {

// Waits until `done`; throws, naming `what`, when it never comes.
void waitFor(const std::function<bool()> &done, const std::string &what);

// Runs xdotool on the X display that Wine draws on; false when it fails.
bool xdotool(const std::vector<std::string> &arguments);

// Puts `text` (UTF-8) on the X display's clipboard (xclip), as another X program copies it.
void copyToXClipboard(const std::string &text);

// The text of any window, read as another program reads it (WM_GETTEXT, wide), in UTF-8.
std::string windowText(HWND window);
// The name that assistive technology reads for a window (its client object's accName through
// oleacc's proxy, as a screen reader asks for it), in UTF-8; "" for none.
std::string accessibleName(HWND window);
std::string className(HWND window);
// The children of `parent` of a window class, in Z order.
std::vector<HWND> childrenOfClass(HWND parent, const char *windowClass);

// The message box or the open dialog that the program shows.
struct Dialog {
    HWND handle = nullptr;
    std::string title() const { return windowText(handle); }
};

struct MessageBoxShown : Dialog {
    // The box's text: its one static control that is not the icon.
    std::string text() const;
    // The box shows the stop icon and an OK button, no other.
    bool hasStopIconAndOkOnly() const;
};

struct OpenDialogShown : Dialog {
    // The field that takes the typed name.
    HWND nameField() const;
};

// Waits for the open dialog of `process` to show, in front, with the keyboard in its name
// field.
OpenDialogShown waitForOpenDialog(DWORD process);
// Types `fileName` into the dialog's name field and presses Enter.
void typeName(const OpenDialogShown &dialog, const std::string &fileName);

// Copies the built program under `programName` into `folder` (ending in "\\"): the run log
// then lands in that folder. Returns the copy's name.
std::string copyProgram(const std::string &builtProgram, const std::string &folder,
    const std::string &programName = "tolvane.exe");

// tolvane.exe, started from another working folder (so that nothing it writes beside itself
// can come from there) and shown as `showCommand` asks. `arguments` go on its command line
// as Explorer puts names there, each in double quotes; `workingFolder`, when given, is the
// folder it starts in.
class RunningProgram {
public:
    explicit RunningProgram(const std::string &program, WORD showCommand = SW_SHOWNORMAL,
        const std::vector<std::string> &arguments = {}, const std::string &workingFolder = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    HWND form() const { return m_form; }
    // Waits for the program to end; its exit code.
    DWORD waitForExit() const;
    HWND memo() const;
    HWND toolBar() const;
    HWND statusBar() const;
    bool isRunning() const;
    std::string memoText() const { return windowText(memo()); }
    // The control that has the keyboard in the program.
    HWND focus() const;
    // The rectangle of the tool bar's button `index` (0: ToolButton1) on the screen
    // (TB_GETITEMRECT, through memory in the program).
    RECT toolButtonRect(int index = 0) const;
    // The text of the tool bar's button of command `id` (TB_GETBUTTONTEXTW), UTF-8: what the
    // accessibility proxies of Windows read as its name.
    std::string toolButtonText(int id = 1) const;
    // Whether the button of command `id` is enabled (TB_ISBUTTONENABLED) and its picture's
    // index (TB_GETBITMAP).
    bool toolButtonEnabled(int id) const;
    int toolButtonImage(int id) const;
    // The text of StatusBar1's one part (SB_GETTEXTW, through memory in the program), UTF-8.
    std::string statusBarText() const;
    // The program's process id, for a hook on its events.
    DWORD processId() const { return m_process.dwProcessId; }
    // The tool bar's hot button, -1 for none: the mark of its focus.
    int toolBarHotItem() const;
    // The distance from one line of Memo1 to the next, and how many whole lines its
    // formatting rectangle shows (EM_GETRECT): both from the font it draws with.
    int memoLinePitch() const;
    int memoVisibleLines() const;
    // A simulated move to a monitor of `dpi`: WM_DPICHANGED with the system's suggested
    // rectangle, in the program's memory as the system puts it there (under Wine).
    void changeDpi(UINT dpi, const RECT &suggested);

    // Presses keys through the X server (xdotool's names: "Tab", "shift+Tab", "space").
    void pressKeys(const std::vector<std::string> &keys);
    // Presses keys that open the open dialog, and waits for it.
    OpenDialogShown pressKeysForDialog(const std::vector<std::string> &keys);
    // Clicks ToolButton1 at its place on the screen and waits for the open dialog.
    OpenDialogShown clickToolButton();
    // Clicks the tool bar's button `index` (0: ToolButton1) and waits for nothing.
    void pressToolButton(int index = 0);
    // Whether the program shows its open dialog.
    bool showsOpenDialog() const;
    // Moves the pointer off the form, presses ctrl+o and waits for the open dialog.
    OpenDialogShown pressCtrlO();
    // Clicks into Memo1 and types `text` there.
    void typeIntoMemo(const std::string &text);
    // Clicks into Memo1 and waits for it to take the keyboard.
    void clickIntoMemo();
    // Types `fileName` into the dialog's name field and presses Enter.
    void typeName(const OpenDialogShown &dialog, const std::string &fileName);
    // Pastes `fileName` into the name field as a person does: copied to the X clipboard by
    // another program, then ctrl+v in the field; then presses Enter.
    void pasteName(const OpenDialogShown &dialog, const std::string &fileName);
    void cancel(const OpenDialogShown &dialog);
    // Clicks, enters the name, and waits for the run to end: a good run, or a message box.
    void run(const std::string &fileName);

    // Waits until the program is idle again after a run; the message box when one is shown.
    bool waitForRunEnd(MessageBoxShown *shown = nullptr);
    MessageBoxShown waitForMessageBox();
    // Waits for a message box however long the program is busy first (a run it started by
    // itself, from its command line, may not have begun yet).
    MessageBoxShown nextMessageBox();
    // Presses Enter on the box and waits until it is gone.
    void closeMessageBox(const MessageBoxShown &box);

    // Drops `fileNames` onto the form as Explorer does: a WM_DROPFILES whose HDROP lives in
    // the program (DROPFILES with wide names, fWide), which DragQueryFileW reads there.
    void dropFiles(const std::vector<std::string> &fileNames);

private:
    HWND findOwnTopLevel(const char *windowClass, bool (*accept)(HWND)) const;
    HWND findMessageBox() const;
    OpenDialogShown waitForOpenDialog();
    bool isIdle() const;

    PROCESS_INFORMATION m_process {};
    HWND m_form = nullptr;
};

} // namespace tolvane::test
