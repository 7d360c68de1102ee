#pragma once

// OpenDialog1: the common open dialog with its one filter, "MLDファイル" (*.mld). It keeps the
// last chosen name in a buffer of its own, so that the name shows again (selected, so that
// typing replaces it) when it next opens.

#include "WindowsApi.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane {

class OpenDialog {
public:
    // The longest name the wide file functions take (in the "\\?\" form), in UTF-16 units.
    static constexpr std::size_t longestName = 32767;

    // `capacity`: the name buffer's first size in UTF-16 units, its NUL included; room for
    // the longest name unless a test asks for less.
    explicit OpenDialog(std::size_t capacity = longestName + 1);

    // True with the chosen full name in fileName() (UTF-8); false when the user cancels. A
    // name longer than the buffer, typed or pasted, is not lost for good: the dialog tells how
    // much room it needs, the buffer grows to that and the dialog opens again, on the last
    // name, for the name to be given once more.
    bool execute(HWND owner);
    std::string fileName() const;

private:
    std::vector<wchar_t> m_fileName;
};

} // namespace tolvane
