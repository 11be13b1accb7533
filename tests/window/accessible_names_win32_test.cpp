// What the Windows accessibility runtime reads out as each control's name, asked the way a screen reader asks it.
#include <windows.h>
// After windows.h, whose types it uses.
#include <oleacc.h>

#include <ostream>
#include <string>

#include "window_fixture.h"

namespace {

struct NameCase {
    const char* control;
    const wchar_t* name;
    bool annotated;  // named by an annotation, not by its own text or the label before it
};

constexpr NameCase kNames[] = {
    {"Button2", L"Test Free Space on Drive:", false},
    {"DriveComboBox1", L"Drive", true},
    {"B_Fill", L"Fill Dummy-File with:", false},
    {"Label1", L"Filename", false},
    {"Edit2", L"Filename", false},
    {"Label2", L"MByte:", false},
    {"SpinEdit1", L"MByte:", false},
    {"B_STOP", L"STOP", false},
    {"Memo1", L"Output", true},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.control; }

std::wstring AccessibleName(HWND hwnd) {
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&object))))
        return L"(no accessible object)";
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring result = SUCCEEDED(object->get_accName(self, &name)) && name != nullptr ? name : L"";
    ::SysFreeString(name);
    object->Release();
    return result;
}

// Whether this system's runtime keeps annotated names at all (Wine's does not), tried on a window of our own.
bool RuntimeKeepsAnnotations() {
    HWND probe = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    IAccPropServices* services = nullptr;
    bool kept = false;
    if (SUCCEEDED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                     reinterpret_cast<void**>(&services)))) {
        kept = SUCCEEDED(
            services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, L"probe"));
        MSAAPROPID property = PROPID_ACC_NAME;
        services->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
        services->Release();
    }
    ::DestroyWindow(probe);
    return kept;
}

class AccessibleNameTest : public WindowTest, public ::testing::WithParamInterface<NameCase> {};

// A control a screen reader announces without its name, or by the wrong label (a label stacked away from its field).
TEST_P(AccessibleNameTest, ReadsAsItsLabelOrName) {
    const NameCase& c = GetParam();
    if (c.annotated && !RuntimeKeepsAnnotations())
        GTEST_SKIP() << "this system's accessibility runtime keeps no annotated names";
    form_->Show();
    widgets::TControl* control = form_->FindControl(c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(AccessibleName(static_cast<HWND>(control->NativeHandle())), c.name);
}

INSTANTIATE_TEST_SUITE_P(MainForm, AccessibleNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.control); });

}  // namespace
