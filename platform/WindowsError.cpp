/*
 * Gives Windows error codes a std::error_category whose messages come from FormatMessageW and then
 * pass through toUtf8 and withoutTrailingBreaks. windowsError joins a code to that category in an
 * exception object, which it returns for the caller to throw.
 */
#include "WindowsError.h"

#include "TextLines.h"
#include "WideText.h"
#include "WindowsApi.h"

namespace tolvane {

namespace {

    class WindowsCategory : public std::error_category {
    public:
        const char *name() const noexcept override { return "windows"; }

        std::string message(int code) const override
        {
            wchar_t *text = nullptr;
            const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER
                    | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t *>(&text), 0,
                nullptr);
            // Without a system text the number is the message, written unsigned, so that a code
            // that is negative as an int still reads as its DWORD value.
            if (length == 0 || !text)
                return "error " + std::to_string(static_cast<DWORD>(code));
            std::string utf8;
            // FormatMessageW allocated the buffer, so it has to go back through LocalFree even
            // when the conversion throws.
            try {
                utf8 = toUtf8(std::wstring_view(text, length));
            } catch (...) {
                ::LocalFree(text);
                throw;
            }
            ::LocalFree(text);
            return withoutTrailingBreaks(std::move(utf8));
        }

        std::error_condition default_error_condition(int code) const noexcept override
        {
            return std::system_category().default_error_condition(code);
        }
    };

} // namespace

const std::error_category &windowsCategory() noexcept
{
    // One object serves every caller: error categories compare by address, so with a second one
    // equal codes would differ.
    static const WindowsCategory category;
    return category;
}

std::system_error windowsError(unsigned long error, const std::string &what)
{
    return std::system_error(static_cast<int>(error), windowsCategory(), what);
}

} // namespace tolvane
