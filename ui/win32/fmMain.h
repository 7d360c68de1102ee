#pragma once

// The program's one window: a tool button that patches a chosen melody and a text area that
// shows the run log afterwards. Win32 controls stand for the form's components, through the
// wide ("W") functions: names cross as UTF-16 from and to UTF-8, and the Shift-JIS texts (the
// window's own and the run log's lines) are converted from code page 932, so the window shows
// the same on a system of any language.

#include "FormScale.h"
#include "OpenDialog.h"
#include "PlayThread.h"
#include "RunLock.h"
#include "WindowsApi.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct OutcomeText;

// A run that finds the program folder held waits for its turn with the form's messages going
// on (TurnWait); the run itself, once it has its turn, blocks the form.
class TForm1 : private TurnWait {
public:
    // Registers the window class "TForm1" and creates the form, hidden, at its place.
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const { return m_handle; }

    // Asks for a melody, patches it and shows the run log in Memo1.
    void ToolButton1Click();
    // Plays the patched copy of the last run that saved one, or stops the play that goes on.
    void ToolButton2Click();

    // The melodies named on the program's command line, run as a drop of them runs once the
    // form is shown and painted: in their order, each log after the other. A named file runs
    // whatever its extension.
    void runOnceShown(std::vector<std::string> fileNames);

    static constexpr int toolButton1Id = 1;
    static constexpr int toolButton2Id = 2;

private:
    static LRESULT CALLBACK windowProcedure(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL onCreate(HWND window, LPCREATESTRUCT create);
    void onSize(HWND window, UINT state, int width, int height);
    void onCommand(HWND window, int id, HWND control, UINT code);
    LRESULT onNotify(HWND window, int id, NMHDR *header);
    void onDropFiles(HWND window, HDROP drop);
    void onActivate(UINT state);
    void onDestroy(HWND window);
    // The window moved to a monitor of another scale: its sizes, fonts and pictures follow.
    void onDpiChanged(UINT dpi, const RECT &suggested);
    // Runs the files of runOnceShown(), unless a run waits for its turn: its end does then.
    void onRunNamedFiles();
    // The play's status text changed; the play `number` ended.
    void onPlayProgress();
    void onPlayEnded(unsigned number);

    void createToolBar();
    // Hidden: the name that assistive technology reads for Memo1, as the label before it.
    void createMemoLabel();
    // Fonts, pictures and the button's size for `dpi`, given to the controls.
    void applyScale(UINT dpi);
    int scaled(int size) const { return scaledSize(size, m_dpi); }
    // One run for a chosen file: delete the old log, patch, add the new log to Memo1; a run
    // that stopped at a failure (a save or a log line) is then reported. False when the form
    // was closed while the run waited for its turn: nothing ran.
    bool runMelody(const std::string &fileName);
    // Dropped melodies, one after another; a file that fails is reported and the next runs.
    void runDroppedMelodies(const std::vector<std::string> &fileNames);
    // StatusBar1 says how a run ended, and assistive technology hears it.
    void showOutcome(const OutcomeText &outcome);
    void showStatus(const std::wstring &text);
    // ToolButton2 as Play (enabled or not) or as Stop: its picture and its name.
    void showPlayButton(bool playing);
    // Stops the play that goes on, if any, and shows StatusBar1's text from before it again.
    void stopPlay();
    // Shows `before` (Memo1's text so far) and `added` on a line of its own after it.
    void showAfter(const std::wstring &before, const std::wstring &added);
    // Another run holds the program folder: Memo1 says so and the form's messages go on,
    // taking no other run, until the turn comes or the form is closed.
    bool waitForTurn(const std::string &folder, TurnSignal turn) override;
    bool waitHandlingMessages(HANDLE turn);

    HINSTANCE m_instance;
    HWND m_handle = nullptr;
    UINT m_dpi = defaultDpi;
    // The fonts and ImageList1, made for m_dpi.
    std::unique_ptr<ScaledResources> m_scaled;
    HWND ToolBar1 = nullptr;
    HWND m_memoLabel = nullptr;
    HWND Memo1 = nullptr;
    HWND StatusBar1 = nullptr;
    // The control that had the keyboard when the form was last active.
    HWND m_focused = nullptr;
    OpenDialog OpenDialog1;
    // The files of runOnceShown() that have not run yet.
    std::vector<std::string> m_namedFiles;
    // A run waits for its turn.
    bool m_waiting = false;
    // The patched copy that ToolButton2 plays: the last run's, when it saved one.
    std::string m_playable;
    // The play, made with the form; the number of the one going on (0: none), and what
    // StatusBar1 said before it.
    std::unique_ptr<PlayThread> m_play;
    unsigned m_playing = 0;
    std::wstring m_statusBeforePlay;
};

} // namespace tolvane
