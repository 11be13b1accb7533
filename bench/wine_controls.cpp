// Where the Windows program's controls are, asked of its window itself, for a benchmark that clicks them through the
// X server: Wine draws the frame itself where no window manager runs, so only the window knows where its client area
// and its controls lie. Prints, in pixels from the window's top-left corner (the X window's origin under Wine):
//   window WIDTH HEIGHT   the whole window
//   fill X Y              the centre of the Fill button
//   stop X Y              the centre of the STOP button
//   count X Y             the centre of the MByte box (the edit the arrows belong to)
//   value TEXT            what the MByte box holds
//   file NAME             the fill's file name as the window shows it
// and exits 0; exits 1, saying which, when the window or one of them is missing.
//
// Usage: korrimel_wine_controls.exe "WINDOW TITLE"
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND hwnd) {
    // WM_GETTEXT rather than GetWindowText, which does not read another process's controls.
    const auto length = static_cast<int>(::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

// A button's text without its access-key marks.
std::wstring Plain(std::wstring text) {
    std::wstring out;
    for (const wchar_t c : text)
        if (c != L'&') out += c;
    return out;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM into) {
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s \"WINDOW TITLE\"\n", argv[0]);
        return 2;
    }
    const int wideSize = ::MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
    std::wstring title(static_cast<std::size_t>(wideSize), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title.data(), wideSize);
    title.resize(static_cast<std::size_t>(wideSize - 1));
    const HWND window = ::FindWindowW(nullptr, title.c_str());
    if (window == nullptr) {
        std::fprintf(stderr, "no window '%s'\n", argv[1]);
        return 1;
    }
    RECT frame;
    ::GetWindowRect(window, &frame);
    std::vector<HWND> children;
    ::EnumChildWindows(window, &Collect, reinterpret_cast<LPARAM>(&children));

    HWND fill = nullptr, stop = nullptr, count = nullptr, file = nullptr;
    for (const HWND child : children) {
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            const std::wstring text = Plain(TextOf(child));
            if (text.rfind(L"Fill", 0) == 0) fill = child;
            if (text == L"STOP") stop = child;
        } else if (_wcsicmp(kind.c_str(), UPDOWN_CLASSW) == 0) {
            count = reinterpret_cast<HWND>(::SendMessageW(child, UDM_GETBUDDY, 0, 0));
        }
    }
    // The file name's box: the one-line edit that is not the MByte box.
    for (const HWND child : children)
        if (_wcsicmp(ClassOf(child).c_str(), L"Edit") == 0 && child != count &&
            (::GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE) == 0)
            file = child;
    const struct {
        const char* name;
        HWND hwnd;
    } wanted[] = {
        {"the Fill button", fill}, {"the STOP button", stop}, {"the MByte box", count}, {"the file name's box", file}};
    for (const auto& w : wanted)
        if (w.hwnd == nullptr) {
            std::fprintf(stderr, "the window has no %s\n", w.name);
            return 1;
        }

    std::printf("window %ld %ld\n", frame.right - frame.left, frame.bottom - frame.top);
    const auto centre = [&](const char* name, HWND hwnd) {
        RECT r;
        ::GetWindowRect(hwnd, &r);
        std::printf("%s %ld %ld\n", name, (r.left + r.right) / 2 - frame.left, (r.top + r.bottom) / 2 - frame.top);
    };
    centre("fill", fill);
    centre("stop", stop);
    centre("count", count);
    std::printf("value %s\n", Utf8(TextOf(count)).c_str());
    std::printf("file %s\n", Utf8(TextOf(file)).c_str());
    return 0;
}
