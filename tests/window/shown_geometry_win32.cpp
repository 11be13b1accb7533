// Where Windows shows the form and its child windows: their window rectangles, and the work area of the form's monitor.
#include <windows.h>

#include <string>

#include "tests/window/shown_geometry.h"

namespace {

widgets::Rect RectOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

BOOL CALLBACK AddChild(HWND child, LPARAM context) {
    if (!::IsWindowVisible(child)) return TRUE;
    RECT rc;
    ::GetWindowRect(child, &rc);
    char name[64] = {};
    ::GetClassNameA(child, name, sizeof name);
    reinterpret_cast<ShownGeometry*>(context)->shown.emplace_back(
        std::string(name) + " " + std::to_string(::GetDlgCtrlID(child)), RectOf(rc));
    return TRUE;
}

}  // namespace

ShownGeometry ReadShownGeometry(const widgets::TForm& form) {
    HWND hwnd = static_cast<HWND>(form.NativeHandle());
    ShownGeometry shown;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    shown.workArea = RectOf(info.rcWork);
    if (HDC screen = ::GetDC(nullptr)) {
        shown.screenDpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    RECT rc;
    ::GetWindowRect(hwnd, &rc);
    shown.window = RectOf(rc);
    ::GetClientRect(hwnd, &rc);
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    shown.client = {origin.x, origin.y, rc.right, rc.bottom};
    // Every descendant, the spin box's arrows and the drive box's parts included.
    ::EnumChildWindows(hwnd, &AddChild, reinterpret_cast<LPARAM>(&shown));
    return shown;
}
