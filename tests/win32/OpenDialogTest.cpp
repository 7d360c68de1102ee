// OpenDialog1 on its own, in this program, driven as a person drives it (the name typed
// through the X server), with a buffer shorter than the name: the case of a name longer than
// the real buffer (the longest the wide functions take), which Wine's dialog, whose names end
// at 260 characters, cannot give with a buffer of that size.

#include "OpenDialog.h"
#include "TestFiles.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// OpenDialog::execute on a thread of its own, as the window's thread runs it; the test's
// thread is the person at the keyboard. A dialog the test leaves open is cancelled at the end.
class DialogRun {
public:
    explicit DialogRun(OpenDialog &dialog)
        : m_thread([this, &dialog] {
            m_threadId = ::GetCurrentThreadId();
            try {
                m_chosen = dialog.execute(nullptr);
            } catch (const std::exception &error) {
                m_error = error.what();
            }
            m_done = true;
        })
    {
    }
    ~DialogRun()
    {
        while (!m_done) {
            if (HWND open = shownDialog())
                ::PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_thread.join();
    }
    DialogRun(const DialogRun &) = delete;
    DialogRun &operator=(const DialogRun &) = delete;

    // The next dialog to show, once `after` is gone, with the keyboard in its name field;
    // nothing when execute() returned or raised instead.
    std::optional<OpenDialogShown> nextDialog(HWND after = nullptr)
    {
        waitFor([&] { return m_done || (shownDialog() && !(after && ::IsWindow(after))); },
            "the open dialog");
        if (m_done)
            return std::nullopt;
        return waitForOpenDialog(::GetCurrentProcessId());
    }

    bool done() const { return m_done; }
    bool chosen() const { return m_chosen; }
    // The message of what execute() raised, if it did.
    const std::string &error() const { return m_error; }

private:
    // The open dialog of execute()'s thread, while it shows.
    HWND shownDialog() const
    {
        HWND shown = nullptr;
        if (m_threadId == 0)
            return shown;
        ::EnumThreadWindows(
            m_threadId,
            [](HWND window, LPARAM found) -> BOOL {
                if (className(window) != "#32770" || !::IsWindowVisible(window))
                    return TRUE;
                *reinterpret_cast<HWND *>(found) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&shown));
        return shown;
    }

    std::atomic<DWORD> m_threadId { 0 };
    std::atomic<bool> m_done { false };
    bool m_chosen = false; // set before m_done
    std::string m_error;
    std::thread m_thread;
};

// The name typed into the dialog's empty name field, and Enter. A dialog that belongs to no
// window gets the X server's keyboard a moment after Wine says it has it, and the first keys
// go nowhere: as a person would, the test presses a key until the field shows it, takes it
// back, and then types.
void typeIntoEmptyField(const OpenDialogShown &dialog, const std::string &name)
{
    waitFor(
        [&] {
            xdotool({ "key", "x" });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !windowText(dialog.nameField()).empty();
        },
        "the name field to take the keys");
    waitFor(
        [&] {
            xdotool({ "key", "BackSpace" });
            return windowText(dialog.nameField()).empty();
        },
        "the name field to be empty again");
    typeName(dialog, name);
}

TEST(OpenDialog, NameLongerThanTheBufferOpensTheDialogAgainWithRoomForIt)
{
    TempDir dir;
    const std::string name = dir.file("a name longer than the buffer.mld");
    writeFile(name, std::string("melo"));
    OpenDialog dialog(16);
    DialogRun run(dialog);

    const std::optional<OpenDialogShown> first = run.nextDialog();
    ASSERT_TRUE(first) << run.error();
    typeIntoEmptyField(*first, name);
    // Too long for 16 characters: the dialog comes again, on the name it showed the first
    // time (none), and this time the name fits.
    const std::optional<OpenDialogShown> again = run.nextDialog(first->handle);
    ASSERT_TRUE(again) << "the dialog did not open again: " << run.error();
    EXPECT_EQ(windowText(again->nameField()), "");
    typeIntoEmptyField(*again, name);

    waitFor([&] { return run.done(); }, "the dialog to be done");
    EXPECT_TRUE(run.chosen()) << run.error();
    EXPECT_EQ(dialog.fileName(), name);
}

} // namespace
