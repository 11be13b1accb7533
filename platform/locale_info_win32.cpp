// The decimal separator from the user's regional settings.
#include <windows.h>

#include "platform/locale_info.h"
#include "platform/utf16_win32.h"

namespace plat {

std::string DecimalSeparator() {
    // The user's own setting (Region in the control panel), which may differ from the language's default.
    // Read wide and handed on as UTF-8 like every other text of the window: an ANSI byte of a separator
    // outside ASCII would not survive the trip into the memo.
    wchar_t wide[8] = {};
    const int length = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, wide, 8);
    if (length <= 1) return ".";
    const std::string separator = Utf8FromUtf16(std::wstring_view(wide, static_cast<std::size_t>(length - 1)));
    return separator.empty() ? "." : separator;
}

}  // namespace plat
