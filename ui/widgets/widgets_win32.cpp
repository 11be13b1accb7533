// The widget layer on native Win32 controls: our own window class for the form and the panels, system
// classes (EDIT, BUTTON, STATIC, COMBOBOX, the up-down control) for the rest, at the 96-dpi layout scaled to the
// screen.
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16_win32.h"
#include "ui/widgets/widgets.h"
#include "ui/widgets/widgets_backend.h"

// Older mingw-w64 headers lack it.
#ifndef UDS_HOTTRACK
#define UDS_HOTTRACK 0x0100
#endif

namespace widgets {

namespace win32 {
class ContainerWindow;
}

struct NativeControl {
    HWND hwnd = nullptr;
    HWND upDown = nullptr;                          // spin boxes: the arrows beside the edit
    std::unique_ptr<win32::ContainerWindow> owner;  // forms and panels: our window object behind hwnd
    TControl* control = nullptr;
    Rect bounds;                           // children: the 96-dpi geometry last given, what BoundsRect reports
    HFONT font = nullptr;                  // the font in use (owned by the font cache)
    std::wstring caption;                  // panels: the text painted in the middle
    bool memoHasLines = false;             // memos: an empty text is both "no lines" and "one empty line"
    bool namedForReaders = false;          // carries an annotated accessible name, cleared before it goes
    std::vector<std::string> shownDrives;  // drive selectors: the entries in the list now
};

namespace {

// Child control IDs start above IDOK and IDCANCEL, which Enter and Esc send to the form.
constexpr int kFirstControlId = 100;
// Posted to a button's parent: a click that the next event pass delivers (TButton::PostClick).
constexpr UINT kPostedClick = WM_APP + 1;
// Posted to wake the event loop when the main window has closed.
constexpr UINT kWakeLoop = WM_APP + 2;
// The spin box's arrows at 96 dpi, beside the edit.
constexpr int kSpinArrowsWidth = 16;

constexpr wchar_t kFormClass[] = L"KorrimelForm";
constexpr wchar_t kPanelClass[] = L"KorrimelPanel";

// Everything the Win32 backend keeps for the process, in one place.
struct Win32State {
    HINSTANCE instance = nullptr;
    bool classesRegistered = false;
    int screenDpi = 96;  // the screen's, as the system gives it
    int dpi = 96;        // the layout's: the screen's, or less where the window so scaled would not fit its screen
    int nextId = kFirstControlId;
    bool loopEnded = false;  // the main window has closed: Run's loop returns
    bool comReady = false;   // COM is set up on this thread, for the accessible names of controls without a label
    HWND mainWindow = nullptr;
    WNDPROC editProc = nullptr;                           // the edit class's own procedure, behind the memo's subclass
    std::map<std::pair<std::wstring, int>, HFONT> fonts;  // (family, pixel height) -> font, kept for the process
};

Win32State& State() {
    static Win32State state;
    return state;
}

// ---- Text and scale ----

std::wstring WindowText(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// The layer speaks "\n" between lines; the edit control wants "\r\n".
std::wstring ToCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

std::wstring FromCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        out += text[i];
    }
    return out;
}

// Layout pixels (96 dpi) to screen pixels and back.
int Scale(int value) { return ::MulDiv(value, State().dpi, 96); }
int Unscale(int value) { return ::MulDiv(value, 96, State().dpi); }

HFONT FontOf(const char* family, int height) {
    Win32State& state = State();
    // A negative designer height is the character height in pixels, a positive one points.
    const int pixels = height < 0 ? Scale(-height) : ::MulDiv(height > 0 ? height : 8, state.dpi, 72);
    const std::wstring name = plat::Utf16FromUtf8(family);
    auto key = std::make_pair(name, pixels);
    auto it = state.fonts.find(key);
    if (it != state.fonts.end()) return it->second;
    const bool mono = name.find(L"Courier") != std::wstring::npos;
    HFONT font =
        ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      static_cast<DWORD>(mono ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS)), name.c_str());
    state.fonts.emplace(key, font);
    return font;
}

NativeControl* NativeOfWindow(HWND hwnd) {
    return reinterpret_cast<NativeControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The window that holds keyboard navigation for a control: its top-level form.
HWND FormWindowOf(HWND hwnd) { return ::GetAncestor(hwnd, GA_ROOT); }

// The layout's label widths fit their text in the designer's font at 96 dpi; at a higher DPI the scaled font's
// text grows by more than the scale (each letter is rounded to whole pixels), and a static control cuts off what
// does not fit. So a label is widened to its text where it would be cut, as labels that size themselves are.
void FitLabelToText(const NativeControl& native) {
    const std::wstring text = WindowText(native.hwnd);
    HDC dc = ::GetDC(native.hwnd);
    if (dc == nullptr) return;
    HGDIOBJ old = ::SelectObject(dc, native.font);
    RECT need{0, 0, 0, 0};
    // Measured as the control draws it: an ampersand marks the access key and takes no room.
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::ReleaseDC(native.hwnd, dc);
    const int width = std::max(Scale(native.bounds.width), static_cast<int>(need.right));
    RECT now;
    ::GetWindowRect(native.hwnd, &now);
    if (now.right - now.left != width)
        ::SetWindowPos(native.hwnd, nullptr, 0, 0, width, Scale(native.bounds.height),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsLabel(const NativeControl& native) {
    return native.control != nullptr && native.control->Kind() == ControlKind::Label;
}

// Lays out a spin box: the edit, and right after it the arrows, as wide as the DPI asks, the two together as wide
// as the layout says. Attaching the buddy makes the up-down control place itself and shrink the edit, but it may
// keep a fixed 16 pixels at any DPI and overlap the edit's border by 2 (Wine's does), so both are placed again here.
void AttachSpinArrows(const NativeControl& native) {
    ::SendMessageW(native.upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(native.hwnd), 0);
    const Rect& b = native.bounds;
    const int width = Scale(b.width);
    const int arrows = std::min(Scale(kSpinArrowsWidth), width / 2);
    ::MoveWindow(native.hwnd, Scale(b.left), Scale(b.top), width - arrows, Scale(b.height), TRUE);
    ::MoveWindow(native.upDown, Scale(b.left) + width - arrows, Scale(b.top), arrows, Scale(b.height), TRUE);
}

// Makes the closed drive box as high as the layout says, through the height of its selection field: the control
// adds its frame to that, and what it adds is measured rather than assumed (Wine's field comes out 2 pixels higher
// than asked for). Stops where the control will not go lower, as for a font taller than the box.
void SizeClosedComboBox(HWND combo, int height) {
    auto windowHeight = [combo] {
        RECT rc;
        ::GetWindowRect(combo, &rc);
        return static_cast<int>(rc.bottom - rc.top);
    };
    int field = static_cast<int>(::SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int have = windowHeight();
        if (have == height || field + height - have < 1) return;
        field += height - have;
        ::SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

// Where the form opens and at which dpi the layout is drawn (PlaceForm's rule): on the monitor at its stored place,
// inside that monitor's work area, so that the layout scaled to a high DPI on a small screen puts neither the
// window nor its right-hand controls off the screen or under the taskbar. Sets the layout's dpi for the controls.
RECT PlaceOnItsMonitor(const ControlRow& row, DWORD style, DWORD exStyle) {
    Win32State& state = State();
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const POINT stored{ScaledToDpi(row.bounds.left, state.screenDpi), ScaledToDpi(row.bounds.top, state.screenDpi)};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    Rect work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (::GetMonitorInfoW(::MonitorFromPoint(stored, MONITOR_DEFAULTTONEAREST), &info))
        work = {info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                info.rcWork.bottom - info.rcWork.top};
    const FormPlacement placement =
        PlaceForm(row.bounds.left, row.bounds.top, row.clientWidth, row.clientHeight, state.screenDpi,
                  frame.right - frame.left, frame.bottom - frame.top, work);
    state.dpi = placement.dpi;
    const Rect& w = placement.window;
    return {w.left, w.top, w.left + w.width, w.top + w.height};
}

void MoveChild(NativeControl& native, const Rect& b) {
    native.bounds = b;
    ::MoveWindow(native.hwnd, Scale(b.left), Scale(b.top), Scale(b.width), Scale(b.height), TRUE);
    if (IsLabel(native)) FitLabelToText(native);
    if (native.upDown != nullptr) {
        // The arrows take the right end of the box again.
        AttachSpinArrows(native);
    }
}

}  // namespace

namespace win32 {

// ---- Our window class ----

// The form and the panels: one window procedure that finds its object through the pointer stored at WM_NCCREATE.
class ContainerWindow {
public:
    virtual ~ContainerWindow() = default;
    ContainerWindow(const ContainerWindow&) = delete;
    ContainerWindow& operator=(const ContainerWindow&) = delete;

    HWND Create(DWORD exStyle, const wchar_t* className, const std::wstring& title, DWORD style, int x, int y, int w,
                int h, HWND parent, int id) {
        return ::CreateWindowExW(exStyle, className, title.c_str(), style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), State().instance, this);
    }

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ContainerWindow* self = nullptr;
        if (message == WM_NCCREATE) {
            self = static_cast<ContainerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->hwnd_ = hwnd;
            ::SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<ContainerWindow*>(::GetWindowLongPtrW(hwnd, 0));
        }
        if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            ::SetWindowLongPtrW(hwnd, 0, 0);
            self->hwnd_ = nullptr;
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
        }
        return self->HandleMessage(message, wParam, lParam);
    }

protected:
    ContainerWindow() = default;

    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_COMMAND:
                if (lParam != 0) OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
                return 0;
            case WM_NOTIFY:
                return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
            case kPostedClick:
                OnPostedClick(reinterpret_cast<HWND>(lParam));
                return 0;
            case WM_SETCURSOR:
                if (OnSetCursor()) return TRUE;
                break;
            case WM_CLOSE:
                // Never DefWindowProc's DestroyWindow: a multi-line edit under the dialog manager posts WM_CLOSE to
                // its parent on Escape, and a panel destroyed with the pane in it would leave the window without
                // its output. Only the form closes, by its own rule.
                return 0;
            default:
                break;
        }
        return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }

    HWND hwnd_ = nullptr;

private:
    // Clicks and the drive selector's notifications arrive at the parent; the control finds its TControl.
    void OnCommand(HWND child, WORD code) {
        NativeControl* native = NativeOfWindow(child);
        if (native == nullptr || native->control == nullptr) return;
        if (auto* button = dynamic_cast<TButton*>(native->control)) {
            if (code == BN_CLICKED && ::IsWindowEnabled(child) && button->OnClick) Common::RunHandler(button->OnClick);
        } else if (auto* combo = dynamic_cast<TDriveComboBox*>(native->control)) {
            if (code == CBN_DROPDOWN) {
                // Drives come and go (a stick, a network share): the list is read anew each time it opens.
                Common::LoadDrives(*combo);
            } else if (code == CBN_SELCHANGE) {
                const int index = static_cast<int>(::SendMessageW(child, CB_GETCURSEL, 0, 0));
                Common::DrivePicked(*combo, index);
            }
        }
    }

    LRESULT OnNotify(const NMHDR& header) {
        if (header.code != UDN_DELTAPOS) return 0;
        NativeControl* native = NativeOfWindow(header.hwndFrom);
        auto* spin = native != nullptr ? dynamic_cast<TSpinEdit*>(native->control) : nullptr;
        if (spin == nullptr) return 0;
        // The arrows step the value read from the text, over the whole 32-bit range; the control's own
        // position (a 0..100 range kept at 50) only tells the direction, so it is never let move.
        spin->StepBy(reinterpret_cast<const NMUPDOWN&>(header).iDelta > 0 ? 1 : -1);
        ::SendMessageW(native->hwnd, EM_SETSEL, 0, -1);
        return TRUE;
    }

    static void OnPostedClick(HWND button) {
        NativeControl* native = ::IsWindow(button) ? NativeOfWindow(button) : nullptr;
        auto* owner = native != nullptr ? dynamic_cast<TButton*>(native->control) : nullptr;
        // As a mouse click: nothing on a disabled button.
        if (owner != nullptr && ::IsWindowEnabled(button) && owner->OnClick) Common::RunHandler(owner->OnClick);
    }

    // The hourglass over the whole window while work runs; the children ask their parent first.
    static bool OnSetCursor() {
        if (Screen.Cursor() != crHourGlass) return false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return true;
    }
};

class FormWindow : public ContainerWindow {
public:
    explicit FormWindow(TForm& form) : form_(form) {}

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_SIZE:
                OnSize(LOWORD(lParam), HIWORD(lParam));
                return 0;
            case WM_CLOSE:
                OnClose();
                return 0;
            case WM_ACTIVATE:
                OnActivate(LOWORD(wParam));
                return 0;
            case WM_SETFOCUS:
                RestoreFocus();
                return 0;
            case WM_NEXTDLGCTL:
                OnNextControl(wParam, lParam);
                return 0;
            default:
                return ContainerWindow::HandleMessage(message, wParam, lParam);
        }
    }

private:
    void OnSize(int width, int height) { Common::AlignChildren(form_, Unscale(width), Unscale(height)); }

    void OnClose() {
        // While a handler runs (a fill) the window stays up; it closes when that handler returns.
        if (Common::CloseRequested()) Backend::EndApplication(form_);
    }

    // The focused control is kept while another program is in front, as dialog boxes do.
    void OnActivate(WORD state) {
        if (state == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus != nullptr && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
        } else {
            RestoreFocus();
        }
    }

    // The dialog manager moves the focus by this message (Tab, Shift+Tab, a label's access key), which
    // only dialog boxes answer by themselves: lParam set, wParam is the window; otherwise the next or previous stop.
    void OnNextControl(WPARAM wParam, LPARAM lParam) {
        HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                          : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wParam != 0);
        if (target == nullptr) return;
        ::SetFocus(target);
        // Arriving by Tab in an edit selects its text, so typing replaces it.
        if (LOWORD(lParam) == 0 && (::SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
            ::SendMessageW(target, EM_SETSEL, 0, -1);
    }

    void RestoreFocus() {
        if (lastFocus_ != nullptr && ::IsWindow(lastFocus_) && ::IsWindowEnabled(lastFocus_) &&
            ::IsChild(hwnd_, lastFocus_)) {
            ::SetFocus(lastFocus_);
        } else if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) {
            ::SetFocus(first);
        }
    }

    TForm& form_;
    HWND lastFocus_ = nullptr;
};

class PanelWindow : public ContainerWindow {
public:
    PanelWindow(TPanel& panel, NativeControl& native) : panel_(panel), native_(native) {}

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_SIZE:
                Common::AlignChildren(panel_, Unscale(LOWORD(lParam)), Unscale(HIWORD(lParam)));
                return 0;
            case WM_PAINT:
                OnPaint();
                return 0;
            default:
                return ContainerWindow::HandleMessage(message, wParam, lParam);
        }
    }

private:
    // A one-pixel raised bevel with the caption in the middle, where no child covers it.
    void OnPaint() {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        RECT rc;
        ::GetClientRect(hwnd_, &rc);
        ::DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
        if (!native_.caption.empty()) {
            HGDIOBJ old = ::SelectObject(dc, native_.font);
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
            ::DrawTextW(dc, native_.caption.c_str(), static_cast<int>(native_.caption.size()), &rc,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            ::SelectObject(dc, old);
        }
        ::EndPaint(hwnd_, &ps);
    }

    TPanel& panel_;
    NativeControl& native_;
};

}  // namespace win32

namespace {

using win32::ContainerWindow;
using win32::FormWindow;
using win32::PanelWindow;

void RegisterClasses() {
    Win32State& state = State();
    if (state.classesRegistered) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ContainerWindow::WndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = state.instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    // The program's icon is resource 1; the small one is picked from the same group.
    wc.hIcon = static_cast<HICON>(::LoadImageW(state.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(state.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&wc);
    wc.lpszClassName = kPanelClass;
    wc.hIcon = wc.hIconSm = nullptr;
    // Redrawn whole on a resize: the caption sits in the middle.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    ::RegisterClassExW(&wc);
    state.classesRegistered = true;
}

HWND ParentWindow(const TControl& control) {
    return control.Parent() != nullptr ? Common::Native(*control.Parent())->hwnd : nullptr;
}

HFONT InheritedFont(const TControl& control) {
    for (const TWinControl* p = control.Parent(); p != nullptr; p = p->Parent())
        if (NativeControl* native = Common::Native(*p); native != nullptr && native->font != nullptr)
            return native->font;
    return FontOf("MS Sans Serif", -11);
}

HWND CreateChild(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, HWND parent,
                 const Rect& b) {
    const int id = State().nextId++;
    return ::CreateWindowExW(exStyle, className, text.c_str(), style | WS_CHILD | WS_VISIBLE, Scale(b.left),
                             Scale(b.top), Scale(b.width), Scale(b.height), parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), State().instance, nullptr);
}

// The output pane's differences from a plain multi-line edit under the dialog manager. Subclassed through the
// window procedure itself: comctl32's subclass helpers are exported by name only from version 6.
LRESULT CALLBACK MemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            // Escape does nothing in this window: the edit would post WM_CLOSE to its parent, as in a dialog box.
            if (wParam == VK_ESCAPE) return 0;
            break;
        case WM_GETDLGCODE: {
            LRESULT result = ::CallWindowProcW(State().editProc, hwnd, message, wParam, lParam);
            // Tab into the pane keeps its selection: the dialog manager selects all of an edit that says it can,
            // and the next key typed would replace the report.
            result &= ~DLGC_HASSETSEL;
            if (lParam != 0) {
                const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
                // Tab leaves the pane as it leaves every other control, and Escape goes to the dialog manager, which
                // has no Cancel button to press: a multi-line edit would take both as its own.
                if (msg.message == WM_KEYDOWN && (msg.wParam == VK_TAB || msg.wParam == VK_ESCAPE))
                    result &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
            }
            return result;
        }
        default:
            break;
    }
    return ::CallWindowProcW(State().editProc, hwnd, message, wParam, lParam);
}

// Lines of the memo as the layer counts them: "\r\n" separates, and an empty pane has none.
std::vector<std::wstring> MemoTextLines(const NativeControl& memo) {
    const std::wstring text = WindowText(memo.hwnd);
    std::vector<std::wstring> lines;
    if (text.empty() && !memo.memoHasLines) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Moves the focus on when the control that has it is disabled, so the keyboard keeps working.
void PassFocusOn(HWND hwnd) {
    HWND focus = ::GetFocus();
    if (focus != hwnd && !::IsChild(hwnd, focus)) return;
    HWND form = FormWindowOf(hwnd);
    HWND next = ::GetNextDlgTabItem(form, hwnd, FALSE);
    ::SetFocus(next != nullptr && next != hwnd ? next : form);
}

// The accessibility runtime names an edit or a combo box after the static label just before it in the z-order. A
// control that no label stands beside (the drive box, the pane) is given its name as an annotation instead. Where
// the annotation service is missing the control stays unnamed, as before: nothing else depends on it.
IAccPropServices* AnnotationService() {
    IAccPropServices* services = nullptr;
    if (!State().comReady || FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                                       IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return nullptr;
    return services;
}

bool AnnotateName(HWND hwnd, const std::wstring& name) {
    IAccPropServices* services = AnnotationService();
    if (services == nullptr) return false;
    const bool done = SUCCEEDED(
        services->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, name.c_str()));
    services->Release();
    return done;
}

// An annotation outlives its window unless it is cleared.
void ClearAnnotatedName(HWND hwnd) {
    IAccPropServices* services = AnnotationService();
    if (services == nullptr) return;
    MSAAPROPID property = PROPID_ACC_NAME;
    services->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
    services->Release();
}

}  // namespace

// ---- Backend contract ----

void Backend::InitToolkit() {
    Win32State& state = State();
    if (state.instance != nullptr) return;
    state.instance = ::GetModuleHandleW(nullptr);
    // The window thread's apartment, for the process (S_FALSE: the caller has set it up already).
    state.comReady = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&icc);
    // The manifest declares the program DPI-aware: the layout is drawn at the screen's DPI, not stretched.
    if (HDC screen = ::GetDC(nullptr)) {
        state.screenDpi = state.dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
        ::ReleaseDC(nullptr, screen);
    }
    RegisterClasses();
}

NativeControl* Backend::CreateNative(TControl& control, const ControlRow& row) {
    InitToolkit();
    auto native = std::make_unique<NativeControl>();
    native->control = &control;
    native->bounds = row.bounds;
    HWND parent = ParentWindow(control);
    const std::wstring text = plat::Utf16FromUtf8(row.text != nullptr ? row.text : "");
    const DWORD tabStop = row.tabOrder >= 0 ? WS_TABSTOP : 0;
    HWND hwnd = nullptr;
    switch (row.kind) {
        case ControlKind::Form: {
            auto window = std::make_unique<FormWindow>(static_cast<TForm&>(control));
            // The stored client size decides; the frame is whatever this system draws around it.
            const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
            const DWORD exStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
            const RECT place = PlaceOnItsMonitor(row, style, exStyle);
            hwnd = window->Create(exStyle, kFormClass, text, style, place.left, place.top, place.right - place.left,
                                  place.bottom - place.top, nullptr, 0);
            native->owner = std::move(window);
            if (State().mainWindow == nullptr) State().mainWindow = hwnd;
            break;
        }
        case ControlKind::Panel: {
            auto window = std::make_unique<PanelWindow>(static_cast<TPanel&>(control), *native);
            const Rect& b = row.bounds;
            hwnd = window->Create(WS_EX_CONTROLPARENT, kPanelClass, L"",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, Scale(b.left),
                                  Scale(b.top), Scale(b.width), Scale(b.height), parent, State().nextId++);
            native->caption = text;
            native->owner = std::move(window);
            break;
        }
        case ControlKind::Memo: {
            // No horizontal scrolling: long lines wrap at the pane's width. Enter types a line break.
            const DWORD scroll = row.scrollBars == ScrollBars::Vertical ? WS_VSCROLL : 0;
            // The selection shows only while the pane has the focus, as in every other edit.
            hwnd = CreateChild(L"EDIT", ToCrLf(text), ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | scroll | tabStop,
                               WS_EX_CLIENTEDGE, parent, row.bounds);
            // Long fills add many lines: no 32 KB cap on the pane.
            ::SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
            // Every edit window has the class's procedure, so the one saved serves all memos.
            const auto previous = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MemoProc)));
            if (State().editProc == nullptr) State().editProc = previous;
            native->memoHasLines = !text.empty();
            break;
        }
        case ControlKind::Label:
            hwnd = CreateChild(L"STATIC", text, SS_LEFT, 0, parent, row.bounds);
            break;
        case ControlKind::Button:
            hwnd = CreateChild(L"BUTTON", text, BS_PUSHBUTTON | tabStop, 0, parent, row.bounds);
            break;
        case ControlKind::Edit:
            hwnd = CreateChild(L"EDIT", text, ES_AUTOHSCROLL | tabStop, WS_EX_CLIENTEDGE, parent, row.bounds);
            break;
        case ControlKind::SpinEdit: {
            hwnd = CreateChild(L"EDIT", text.empty() ? L"0" : text, ES_AUTOHSCROLL | tabStop, WS_EX_CLIENTEDGE, parent,
                               row.bounds);
            // Created as wide as the arrows should be; placed beside the edit once the font is set (below).
            native->upDown = ::CreateWindowExW(
                0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_HOTTRACK, 0, 0,
                Scale(kSpinArrowsWidth), Scale(row.bounds.height), parent,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(State().nextId++)), State().instance, nullptr);
            ::SendMessageW(native->upDown, UDM_SETRANGE32, 0, 100);
            ::SendMessageW(native->upDown, UDM_SETPOS32, 0, 50);
            ::SetWindowLongPtrW(native->upDown, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native.get()));
            break;
        }
        case ControlKind::DriveComboBox: {
            // The height given to a drop-down list is that of the open list; the closed box is sized below.
            Rect dropped = row.bounds;
            dropped.height += 200;
            hwnd = CreateChild(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | tabStop, 0, parent, dropped);
            break;
        }
    }
    native->hwnd = hwnd;
    if (row.kind != ControlKind::Form && row.kind != ControlKind::Panel)
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native.get()));
    native->font = row.fontName != nullptr ? FontOf(row.fontName, row.fontHeight) : InheritedFont(control);
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(native->font), FALSE);
    if (native->upDown != nullptr) {
        ::SendMessageW(native->upDown, WM_SETFONT, reinterpret_cast<WPARAM>(native->font), 0);
        AttachSpinArrows(*native);
    }
    if (row.kind == ControlKind::Label) FitLabelToText(*native);
    if (row.kind == ControlKind::DriveComboBox) SizeClosedComboBox(hwnd, Scale(row.bounds.height));
    ::EnableWindow(hwnd, row.enabled);
    if (native->upDown != nullptr) ::EnableWindow(native->upDown, row.enabled);
    if (row.accessibleName != nullptr)
        native->namedForReaders = AnnotateName(hwnd, plat::Utf16FromUtf8(row.accessibleName));
    return native.release();
}

void Backend::FinishForm(TForm& form, const std::vector<ControlRow>& layout) {
    // The dialog manager walks the children in z-order for Tab and gives a label's access key to the tab stop after
    // it, and screen readers name a control after the label before it: so each parent's children are stacked in tab
    // order, a label just before the control it names.
    std::map<const TControl*, const TControl*> labelTarget;
    for (const auto& [label, target] : Common::LabelledControls(form, layout)) labelTarget[label] = target;

    std::vector<TWinControl*> parents{&form};
    for (std::size_t i = 0; i < parents.size(); ++i) {
        std::vector<TControl*> others;
        for (TControl* child : parents[i]->Controls()) {
            if (auto* container = dynamic_cast<TWinControl*>(child)) parents.push_back(container);
            if (child->TabOrder() < 0) others.push_back(child);
        }
        std::vector<TControl*> order;
        for (TControl* stop : Common::TabStops(*parents[i])) {
            for (TControl* label : others)
                if (labelTarget.count(label) != 0 && labelTarget[label] == stop) order.push_back(label);
            order.push_back(stop);
        }
        for (TControl* other : others)
            if (std::find(order.begin(), order.end(), other) == order.end()) order.push_back(other);
        HWND after = HWND_TOP;
        for (TControl* control : order) {
            NativeControl* native = Common::Native(*control);
            ::SetWindowPos(native->hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = native->hwnd;
            if (native->upDown != nullptr) {
                ::SetWindowPos(native->upDown, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                after = native->upDown;
            }
        }
    }
    RECT rc;
    ::GetClientRect(Common::Native(form)->hwnd, &rc);
    Common::AlignChildren(form, Unscale(rc.right), Unscale(rc.bottom));
}

void Backend::DestroyNative(NativeControl* native) {
    Win32State& state = State();
    if (native->hwnd == state.mainWindow) {
        state.mainWindow = nullptr;
        state.loopEnded = false;
    }
    if (native->namedForReaders && ::IsWindow(native->hwnd)) ClearAnnotatedName(native->hwnd);
    if (native->upDown != nullptr && ::IsWindow(native->upDown)) ::DestroyWindow(native->upDown);
    if (native->hwnd != nullptr && ::IsWindow(native->hwnd)) {
        if (native->owner == nullptr) ::SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(native->hwnd);
    }
    delete native;
}

void Backend::ShowDriveItems(TDriveComboBox& combo) {
    NativeControl* native = Common::Native(combo);
    const std::vector<std::string>& items = Common::DriveItems(combo);
    if (native->shownDrives != items) {
        ::SendMessageW(native->hwnd, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : items)
            ::SendMessageW(native->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::Utf16FromUtf8(item).c_str()));
        native->shownDrives = items;
    }
    ::SendMessageW(native->hwnd, CB_SETCURSEL, static_cast<WPARAM>(Common::SelectedIndex(combo)), 0);
}

void Backend::EndApplication(TForm& form) {
    // Hidden now and destroyed with the forms; the loop returns at its next turn.
    ::ShowWindow(Common::Native(form)->hwnd, SW_HIDE);
    State().loopEnded = true;
    ::PostMessageW(Common::Native(form)->hwnd, kWakeLoop, 0, 0);
}

// ---- Controls ----

bool Backend::Enabled(const TControl& control) { return ::IsWindowEnabled(Common::Native(control)->hwnd) != 0; }

void Backend::SetEnabled(TControl& control, bool enabled) {
    const NativeControl& native = *Common::Native(control);
    if (!enabled) PassFocusOn(native.hwnd);
    ::EnableWindow(native.hwnd, enabled);
    if (native.upDown != nullptr) ::EnableWindow(native.upDown, enabled);
}

bool Backend::Visible(const TControl& control) { return ::IsWindowVisible(Common::Native(control)->hwnd) != 0; }

Rect Backend::Bounds(const TControl& control) {
    const NativeControl& native = *Common::Native(control);
    if (control.Kind() != ControlKind::Form) return native.bounds;
    RECT rc;
    ::GetWindowRect(native.hwnd, &rc);
    return {Unscale(rc.left), Unscale(rc.top), Unscale(rc.right - rc.left), Unscale(rc.bottom - rc.top)};
}

void Backend::SetBounds(TControl& control, const Rect& b) {
    NativeControl& native = *Common::Native(control);
    if (control.Kind() == ControlKind::Form) {
        ::MoveWindow(native.hwnd, Scale(b.left), Scale(b.top), Scale(b.width), Scale(b.height), TRUE);
    } else if (control.Kind() == ControlKind::DriveComboBox) {
        // The window of a drop-down list includes the open list; the closed box keeps its item height.
        native.bounds = b;
        ::MoveWindow(native.hwnd, Scale(b.left), Scale(b.top), Scale(b.width), Scale(b.height + 200), TRUE);
    } else {
        MoveChild(native, b);
    }
}

std::string Backend::Text(const TControl& control) {
    const NativeControl& native = *Common::Native(control);
    switch (control.Kind()) {
        case ControlKind::Panel:
            return plat::Utf8FromUtf16(native.caption);
        case ControlKind::Memo:
            return plat::Utf8FromUtf16(FromCrLf(WindowText(native.hwnd)));
        case ControlKind::DriveComboBox: {
            const int index = static_cast<int>(::SendMessageW(native.hwnd, CB_GETCURSEL, 0, 0));
            const auto& shown = native.shownDrives;
            return index >= 0 && index < static_cast<int>(shown.size()) ? shown[index] : std::string();
        }
        default:
            return plat::Utf8FromUtf16(WindowText(native.hwnd));
    }
}

void Backend::SetText(TControl& control, const std::string& text) {
    NativeControl& native = *Common::Native(control);
    switch (control.Kind()) {
        case ControlKind::Panel:
            native.caption = plat::Utf16FromUtf8(text);
            ::InvalidateRect(native.hwnd, nullptr, TRUE);
            break;
        case ControlKind::Memo:
            ::SetWindowTextW(native.hwnd, ToCrLf(plat::Utf16FromUtf8(text)).c_str());
            native.memoHasLines = !text.empty();
            break;
        case ControlKind::DriveComboBox:
            break;  // the entries are the drives
        default:
            ::SetWindowTextW(native.hwnd, plat::Utf16FromUtf8(text).c_str());
            if (control.Kind() == ControlKind::Label) FitLabelToText(native);
            break;
    }
}

void Backend::SetFocus(TControl& control) { ::SetFocus(Common::Native(control)->hwnd); }

bool Backend::Focused(const TControl& control) {
    HWND hwnd = Common::Native(control)->hwnd;
    HWND focus = ::GetFocus();
    return focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus));
}

void* Backend::NativeHandle(const TControl& control) { return Common::Native(control)->hwnd; }

void Backend::PostClick(TButton& button) {
    HWND hwnd = Common::Native(button)->hwnd;
    ::PostMessageW(::GetParent(hwnd), kPostedClick, 0, reinterpret_cast<LPARAM>(hwnd));
}

// ---- Memo lines ----

void Backend::AppendMemoLines(NativeControl& memo, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    bool separate = memo.memoHasLines || ::GetWindowTextLengthW(memo.hwnd) != 0;
    std::wstring added;
    for (const std::string& line : lines) {
        if (separate) added += L"\r\n";
        added += plat::Utf16FromUtf8(line);
        separate = true;
    }
    // One replacement at the end, with the caret there so that the newest line scrolls into sight: the edit
    // control lays out and repaints once for all the lines, where it takes milliseconds for each.
    const int end = ::GetWindowTextLengthW(memo.hwnd);
    ::SendMessageW(memo.hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageW(memo.hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    memo.memoHasLines = true;
}

void Backend::ClearMemo(NativeControl& memo) {
    ::SetWindowTextW(memo.hwnd, L"");
    memo.memoHasLines = false;
}

int Backend::MemoLineCount(const NativeControl& memo) { return static_cast<int>(MemoTextLines(memo).size()); }

std::string Backend::MemoLine(const NativeControl& memo, int index) {
    const std::vector<std::wstring> lines = MemoTextLines(memo);
    return index >= 0 && index < static_cast<int>(lines.size()) ? plat::Utf8FromUtf16(lines[index]) : std::string();
}

std::vector<std::string> Backend::MemoLines(const NativeControl& memo) {
    std::vector<std::string> out;
    for (const std::wstring& line : MemoTextLines(memo)) out.push_back(plat::Utf8FromUtf16(line));
    return out;
}

// ---- Form, screen, application ----

bool Backend::ShowForm(TForm& form) {
    HWND hwnd = Common::Native(form)->hwnd;
    const bool hidden = !::IsWindowVisible(hwnd);
    ::ShowWindow(hwnd, SW_SHOW);
    ::UpdateWindow(hwnd);
    return hidden;
}

Rect Backend::ClientRect(const TForm& form) {
    RECT rc;
    ::GetClientRect(Common::Native(form)->hwnd, &rc);
    return {0, 0, Unscale(rc.right), Unscale(rc.bottom)};
}

void Backend::CloseForm(TForm& form) { ::SendMessageW(Common::Native(form)->hwnd, WM_CLOSE, 0, 0); }

void Backend::ShowCursor(TCursor) {
    // Shown at once where the mouse is, not only once it moves: the window under it is asked again, and its
    // WM_SETCURSOR reads Screen.Cursor().
    POINT pt;
    if (!::GetCursorPos(&pt)) return;
    HWND under = ::WindowFromPoint(pt);
    if (under == nullptr || ::GetWindowThreadProcessId(under, nullptr) != ::GetCurrentThreadId()) return;
    const LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

namespace {
// Tab, Shift+Tab and the access keys go through the dialog manager before the usual dispatch.
void Dispatch(MSG& msg) {
    HWND form = State().mainWindow;
    if (form != nullptr && ::IsDialogMessageW(form, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}
}  // namespace

void Backend::RunEventLoop() {
    Win32State& state = State();
    MSG msg;
    while (!state.loopEnded) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        Dispatch(msg);
    }
}

// The system takes back the windows' classes and fonts with the process.
void Backend::ReleaseToolkit() {}

// The C++ library of this compiler's win32 thread model takes its steady clock from the wall clock, which the
// user or time service may set back; the tick count only goes on.
std::uint32_t Backend::TickMs() { return ::GetTickCount(); }

void Backend::HandleWaitingEvents() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to swallow: the loop that waits for it gets it again.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        Dispatch(msg);
    }
}

}  // namespace widgets
