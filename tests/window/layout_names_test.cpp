// A small form whose layout or code misspells one name: building it fails at once, naming what matched nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/widgets/widgets.h"

namespace {

using widgets::ControlKind;
using widgets::ControlRow;

// The names a case spells out; the defaults all match.
struct NameCase {
    const char* label;
    const char* editParent = "Panel1";
    const char* labelFocuses = "Edit1";
    const char* editLabelledBy = nullptr;
    const char* findButton = "Button1";        // looked up by the form's code as a button
    const char* bindHandler = "Button1Click";  // bound by the form's code; nullptr binds nothing
    const char* missing = nullptr;             // the name the error must give; nullptr: the form builds
};

constexpr NameCase kCases[] = {
    {.label = "AllNamesMatch"},
    {.label = "ParentMisspelt", .editParent = "Panel2", .missing = "Panel2"},
    {.label = "FocusControlMisspelt", .labelFocuses = "Edit2", .missing = "Edit2"},
    {.label = "LabelMisspelt", .editLabelledBy = "Label2", .missing = "Label2"},
    {.label = "FoundControlMisspelt", .findButton = "Buton1", .missing = "Buton1"},
    {.label = "FoundControlOfAnotherKind", .findButton = "Edit1", .missing = "Edit1"},
    {.label = "BoundHandlerMisspelt", .bindHandler = "Button1Clik", .missing = "Button1Clik"},
    {.label = "HandlerNeverBound", .bindHandler = nullptr, .missing = "Button1Click"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

const NameCase* current = nullptr;

class TinyForm : public widgets::TForm {
public:
    TinyForm() : TForm(Layout(*current)) {
        Find<widgets::TButton>(current->findButton);
        if (current->bindHandler != nullptr) BindHandler(current->bindHandler, [] {});
    }

private:
    static std::vector<ControlRow> Layout(const NameCase& c) {
        return {
            {.name = "Tiny",
             .kind = ControlKind::Form,
             .bounds = {0, 0, 208, 127},
             .clientWidth = 200,
             .clientHeight = 100},
            {.name = "Panel1", .kind = ControlKind::Panel, .parent = "Tiny", .bounds = {0, 0, 200, 100}},
            {.name = "Label1",
             .kind = ControlKind::Label,
             .parent = "Panel1",
             .bounds = {8, 8, 40, 13},
             .text = "&Name",
             .focusControl = c.labelFocuses},
            {.name = "Edit1",
             .kind = ControlKind::Edit,
             .parent = c.editParent,
             .bounds = {56, 8, 100, 21},
             .tabOrder = 0,
             .labelledBy = c.editLabelledBy},
            {.name = "Button1",
             .kind = ControlKind::Button,
             .parent = "Panel1",
             .bounds = {8, 40, 75, 25},
             .text = "Go",
             .tabOrder = 1,
             .handler = "Button1Click"},
        };
    }
};

class LayoutNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { widgets::Application.Initialize(); }
    void TearDown() override {
        widgets::Application.DestroyForms();
        current = nullptr;
    }
};

// A misspelt name that builds a form with a control missing, unbound or of the wrong kind instead of failing.
TEST_P(LayoutNameTest, FailsLoudlyNamingIt) {
    const NameCase& c = GetParam();
    current = &c;
    TinyForm* form = nullptr;
    if (c.missing == nullptr) {
        EXPECT_NO_THROW(widgets::Application.CreateForm(form));
        return;
    }
    try {
        widgets::Application.CreateForm(form);
        ADD_FAILURE() << "the form was built";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find(c.missing), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Form, LayoutNameTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
