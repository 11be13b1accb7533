// The pane's WM_PAINT under Win32, seen through a subclass of its edit control.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <utility>
#include <vector>

#include "bench/pane_paint.h"

namespace bench {

struct PanePaintWatch::Watch {
    HWND edit = nullptr;
    std::vector<std::pair<LONG, LONG>> sizes;  // client sizes at which WM_PAINT arrived

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
        if (message == WM_PAINT) {
            RECT rc;
            ::GetClientRect(hwnd, &rc);
            reinterpret_cast<Watch*>(self)->sizes.emplace_back(rc.right, rc.bottom);
        }
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

// An id of its own beside the widget layer's subclass of the same control.
constexpr UINT_PTR kWatchId = 0x6265;

PanePaintWatch::PanePaintWatch(widgets::TMemo& memo) : watch_(new Watch) {
    watch_->edit = static_cast<HWND>(memo.NativeHandle());
    ::SetWindowSubclass(watch_->edit, &Watch::Proc, kWatchId, reinterpret_cast<DWORD_PTR>(watch_.get()));
}

PanePaintWatch::~PanePaintWatch() { ::RemoveWindowSubclass(watch_->edit, &Watch::Proc, kWatchId); }

void PanePaintWatch::Reset() { watch_->sizes.clear(); }

bool PanePaintWatch::Painted() const {
    RECT rc;
    ::GetClientRect(watch_->edit, &rc);
    for (const auto& size : watch_->sizes)
        if (size.first == rc.right && size.second == rc.bottom) return true;
    return false;
}

}  // namespace bench
