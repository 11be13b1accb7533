// UTF-8 and UTF-16 conversion through the system's own converters.
#include "platform/utf16_win32.h"

#include <windows.h>

namespace plat {
namespace {

// Runs the converter twice, first for the length alone and then into a buffer of exactly that
// size; `ok` is false when either call fails.
std::wstring Convert(std::string_view text, DWORD flags, bool& ok) {
    ok = true;
    // The converter takes a size of 0 for an error, so empty text is answered here, with `ok`
    // true.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    ok = length > 0 && ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length) == length;
    return wide;
}

}  // namespace

std::wstring Utf16FromUtf8(std::string_view text) {
    bool ok = false;
    return Convert(text, 0, ok);
}

std::optional<std::wstring> StrictUtf16FromUtf8(std::string_view text) {
    bool ok = false;
    std::wstring wide = Convert(text, MB_ERR_INVALID_CHARS, ok);
    // Empty text passes Convert as a success, so it needs its own check here.
    if (!ok || wide.empty()) return std::nullopt;
    return wide;
}

std::string Utf8FromUtf16(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Given an explicit size, it counts no terminating null: L"é", one unit, yields 2 bytes.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace plat
