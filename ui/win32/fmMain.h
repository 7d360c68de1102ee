#pragma once

// The program's one window: a tool button that patches a chosen melody and a text area that
// shows the run log afterwards. Win32 controls stand for the form's components, through the
// wide ("W") functions: names cross as UTF-16 from and to UTF-8, and the Shift-JIS texts (the
// window's own and the run log's lines) are converted from code page 932, so the window shows
// the same on a system of any language.

#include "OpenDialog.h"
#include "WindowsApi.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace tolvane {

class TForm1 {
public:
    // Registers the window class "TForm1" and creates the form, hidden, at its place.
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const { return m_handle; }

    // Asks for a melody, patches it and shows the run log in Memo1.
    void ToolButton1Click();

    // The melodies named on the program's command line, run as a drop of them runs: in their
    // order, each log after the other. A named file runs whatever its extension.
    void runFileNames(const std::vector<std::string> &fileNames);

    static constexpr int toolButton1Id = 1;

private:
    static LRESULT CALLBACK windowProcedure(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL onCreate(HWND window, LPCREATESTRUCT create);
    void onSize(HWND window, UINT state, int width, int height);
    void onCommand(HWND window, int id, HWND control, UINT code);
    void onDropFiles(HWND window, HDROP drop);
    void onDestroy(HWND window);

    void createToolBar();
    // One run for a chosen file: delete the old log, patch, add the new log to Memo1; a run
    // that stopped at a failure (a save or a log line) is then reported.
    void runMelody(const std::string &fileName);
    // Dropped melodies, one after another; a file that fails is reported and the next runs.
    void runDroppedMelodies(const std::vector<std::string> &fileNames);
    // Adds Shift-JIS text (lines between CR LF) after Memo1's text, on a line of its own.
    void appendToMemo(const std::string &text);

    HINSTANCE m_instance;
    HWND m_handle = nullptr;
    HFONT m_formFont = nullptr;
    HFONT m_memoFont = nullptr;
    HWND ToolBar1 = nullptr;
    HWND Memo1 = nullptr;
    HWND StatusBar1 = nullptr;
    HIMAGELIST ImageList1 = nullptr;
    OpenDialog OpenDialog1;
};

} // namespace tolvane
