// The text of the memo's edit control.
#include <windows.h>

#include <string>

#include "platform/utf16_win32.h"
#include "tests/window/shown_text.h"

// Fetches the control's UTF-16 text, converts it to UTF-8 and drops the CR of each CR LF pair.
std::string ShownText(const widgets::TMemo& memo) {
    HWND edit = static_cast<HWND>(memo.NativeHandle());
    // One extra element for the terminating null, without which GetWindowTextW would cut the last
    // character.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    std::string out = plat::Utf8FromUtf16(text);
    std::string lines;
    // A CR without a following LF stays: "a\r\nb\r" gives "a\nb\r".
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lines += out[i];
    return lines;
}
