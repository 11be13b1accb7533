// The memo's edit control, the cursor a window sets when asked, and the thread's focus window.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/utf16_win32.h"
#include "tests/window/toolkit_view.h"

namespace {
HWND H(const widgets::TControl& control) { return static_cast<HWND>(control.NativeHandle()); }
}  // namespace

std::string ShownText(const widgets::TMemo& memo) {
    HWND edit = H(memo);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    std::string out = plat::Utf8FromUtf16(text);
    std::string lines;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lines += out[i];
    return lines;
}

bool HourglassShownOver(const widgets::TControl& control) {
    // What the system asks a window when the mouse moves over its client area; the window (or, through
    // DefWindowProc, its parents) sets the cursor in answer.
    HWND hwnd = H(control);
    ::SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return ::GetCursor() == ::LoadCursorA(nullptr, IDC_WAIT);
}

bool HasTheFormsFocus(const widgets::TForm&, const widgets::TControl& control) {
    HWND focus = ::GetFocus();
    return focus != nullptr && (focus == H(control) || ::IsChild(H(control), focus));
}

namespace {
// The memo's own procedure and what SlowDownInsertions adds to it; one memo at a time.
struct SlowMemo {
    WNDPROC own = nullptr;
    DWORD each = 0;
    std::function<void()> inserted;
};
SlowMemo& Slow() {
    static SlowMemo slow;
    return slow;
}
LRESULT CALLBACK SlowMemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The layer puts all its lines in with one replacement of the selection at the end.
    if (msg == EM_REPLACESEL) {
        Slow().inserted();
        ::Sleep(Slow().each);
    }
    return ::CallWindowProcW(Slow().own, hwnd, msg, wp, lp);
}
}  // namespace

void SlowDownInsertions(widgets::TMemo& memo, std::chrono::milliseconds each, std::function<void()> inserted) {
    Slow().each = static_cast<DWORD>(each.count());
    Slow().inserted = std::move(inserted);
    Slow().own = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(H(memo), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SlowMemoProc)));
}
