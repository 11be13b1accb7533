// The user's numeric locale on Windows: the decimal separator in the user's regional settings.
#include <windows.h>

#include <string>

#include "user_locale.h"

namespace {

struct Saved {
    wchar_t separator[8] = {};
    bool held = false;
};

Saved& State() {
    static Saved saved;
    return saved;
}

// "de_DE.UTF-8" -> L"de-DE"; the C and POSIX locales have none.
std::wstring WindowsLocaleName(const std::string& name) {
    std::wstring out;
    for (char c : name) {
        if (c == '.' || c == '@') break;
        out += c == '_' ? L'-' : static_cast<wchar_t>(c);
    }
    // Empty makes SetUserLocale skip the lookup and keep its initial point.
    return out == L"C" || out == L"POSIX" ? std::wstring() : out;
}

}  // namespace

void SetUserLocale(const char* name) {
    Saved& saved = State();
    // Saved only on the first call since a restore, or a second call would save the separator a
    // test had set. If the read fails, held stays false and RestoreUserLocale writes nothing.
    if (!saved.held) saved.held = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved.separator, 8) > 0;
    wchar_t separator[8] = L".";
    const std::wstring localeName = WindowsLocaleName(name);
    if (!localeName.empty()) {
        const LCID lcid = ::LocaleNameToLCID(localeName.c_str(), 0);
        // Without LOCALE_NOUSEROVERRIDE, the user's own locale would give back the separator an
        // earlier call set. An unknown name falls back to a point.
        if (lcid == 0 || ::GetLocaleInfoW(lcid, LOCALE_SDECIMAL | LOCALE_NOUSEROVERRIDE, separator, 8) == 0)
            separator[0] = L'.', separator[1] = L'\0';
    }
    ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator);
}

void RestoreUserLocale() {
    Saved& saved = State();
    if (saved.held) ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved.separator);
    // Lets the next SetUserLocale save afresh; a repeated restore does nothing.
    saved.held = false;
}
