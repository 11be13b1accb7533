// Our UTF-8 strings and the UTF-16 of the wide Win32 API, into each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Malformed UTF-8 comes out as U+FFFD, as for text that is only shown.
std::wstring Utf16FromUtf8(std::string_view text);

// Nothing for empty or malformed UTF-8: a file name must not be guessed at.
std::optional<std::wstring> StrictUtf16FromUtf8(std::string_view text);

std::string Utf8FromUtf16(std::wstring_view text);

}  // namespace plat
