#include "OpenDialog.h"

#include "WideText.h"
#include "WindowTexts.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tolvane {

namespace {

    // One filter, "MLDファイル" with the pattern *.mld; the list ends in two NULs.
    const std::wstring &openFilter()
    {
        static const std::wstring filter
            = shiftJisToWide(windowTexts::mldFileDescription) + L'\0' + L"*.mld" + L'\0' + L'\0';
        return filter;
    }

} // namespace

OpenDialog::OpenDialog(std::size_t capacity)
    : m_fileName(std::max<std::size_t>(capacity, 2), L'\0')
{
}

bool OpenDialog::execute(HWND owner)
{
    for (;;) {
        // The name the dialog opens on, for a second opening should the chosen one not fit.
        const std::wstring shownName(m_fileName.data());
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = openFilter().c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = m_fileName.data();
        dialog.nMaxFile = static_cast<DWORD>(m_fileName.size());
        // No check that the name exists: a typed name is returned as chosen. The working
        // folder stays as it is.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
        if (::GetOpenFileNameW(&dialog)) {
            m_fileName.back() = L'\0';
            return true;
        }
        const DWORD error = ::CommDlgExtendedError();
        if (error == 0)
            return false; // cancelled
        if (error == FNERR_INVALIDFILENAME && m_fileName[0] != L'\0') {
            // The last name no longer makes a valid start (its folder went away): start empty.
            m_fileName[0] = L'\0';
            continue;
        }
        if (error == FNERR_BUFFERTOOSMALL) {
            // The buffer's first two bytes hold the size the chosen name needs, its NUL
            // included.
            WORD needed = 0;
            std::memcpy(&needed, m_fileName.data(), sizeof needed);
            if (needed > m_fileName.size()) {
                m_fileName.assign(needed, L'\0');
                std::copy(shownName.begin(), shownName.end(), m_fileName.begin());
                continue;
            }
        }
        throw std::runtime_error(
            "The file dialog could not be opened (error " + std::to_string(error) + ")");
    }
}

std::string OpenDialog::fileName() const { return toUtf8(m_fileName.data()); }

} // namespace tolvane
