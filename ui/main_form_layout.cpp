// The main window's stored layout and help text.
#include "ui/main_form_layout.h"

namespace ui {

using widgets::Align;
using widgets::ControlKind;
using widgets::ControlRow;

// Holds the main window as data: a table of control rows that the form's constructor turns into
// controls, and the help lines that become the memo's initial text. Both tables are function-local
// statics, built on the first call and returned by reference, so every caller shares one copy. The
// layout call joins the help lines first, because the memo's row takes its text as one string.
const std::vector<std::string>& HelpLines() {
    static const std::vector<std::string> lines{
        "Hi,",
        "",
        "this testprogram checks the free diskspace on the selected drive and",
        "displays the result of the \"GetDiskFreeSpace\" and the ",
        "\"GetDiskFreeSpaceEx\" functions. (The first function can deliver a wrong",
        "result due to an integer overflow, but it is used from the BDE!!!)",
        "",
        "The program helps to check the bug in the Borland Database Engine which is",
        "called the \"Insufficient Disk Space\" bug. This bug can occur when",
        "the free diskspace is \"around / a little more than\" a multiple of 4 GBytes.",
        "",
        "In this case create a \"dummy-file\" with the suggested size (or more), so that",
        "the free disk space is a \"little lower\" then a multiple of 4 GBytes.",
        "",
        "IMPORTANT: Be sure to check the drive, where the BDE \"Private Directory\" resides.",
        "",
        "This program is free of charge, but I do not guarantee for anything.",
        "",
        "Orvel",
        "",
        "orvel@korrimel.invalid",
        "http://www.korrimel.example/",
        " ",
    };
    return lines;
}

namespace {
// Puts the separator between lines only, so 23 lines get 22 newlines and no extra empty line
// follows the last.
std::string JoinedHelpText() {
    std::string text;
    for (const std::string& line : HelpLines()) {
        // Tells the first line by its address, not its text, because the empty line occurs several
        // times. This needs HelpLines to return the same vector each time and the loop to go by
        // reference.
        if (&line != &HelpLines().front()) text += '\n';
        text += line;
    }
    return text;
}
}  // namespace

const std::vector<ControlRow>& MainFormLayout() {
    // The memo's row keeps only a pointer into this string, so it has to be static and to be built
    // before the table; a local string would leave the row's text dangling.
    static const std::string helpText = JoinedHelpText();
    // A row's parent must come before it, or building the form throws. Names are the keys that
    // TMainForm's Find calls use, and each handler must match a BindHandler name. The sizes fit
    // together: the top bar's 81 and the lower panel's 346 make the client height of 427, and the
    // memo's 724 by 344 leaves one pixel on each side of its 726 by 346 panel. Tab order counts
    // within one parent, so Panel1 with 0 comes before Panel2 with 1 although its row is later.
    static const std::vector<ControlRow> layout{
        {.name = "MainForm",
         .kind = ControlKind::Form,
         .bounds = {227, 107, 734, 454},
         .text = "Test Korrimel V0.4 (Ardeno 12/2002)",
         .fontName = "MS Sans Serif",
         .fontHeight = -11,
         .handler = "FormCreate",
         .clientWidth = 726,
         .clientHeight = 427},
        {.name = "Panel2",
         .kind = ControlKind::Panel,
         .parent = "MainForm",
         .bounds = {0, 0, 726, 81},
         .align = Align::Top,
         .tabOrder = 1},
        {.name = "Panel1",
         .kind = ControlKind::Panel,
         .parent = "MainForm",
         .bounds = {0, 81, 726, 346},
         .text = "Panel1",
         .align = Align::Client,
         .tabOrder = 0},
        {.name = "Memo1",
         .kind = ControlKind::Memo,
         .parent = "Panel1",
         .bounds = {1, 1, 724, 344},
         .text = helpText.c_str(),
         .align = Align::Client,
         .tabOrder = 0,
         .fontName = "Courier New",
         .fontHeight = -11,
         .accessibleName = "Output",
         .scrollBars = widgets::ScrollBars::Vertical},
        {.name = "Button2",
         .kind = ControlKind::Button,
         .parent = "Panel2",
         .bounds = {8, 16, 161, 25},
         .text = "&Test Free Space on Drive:",
         .tabOrder = 0,
         .handler = "Button2Click"},
        {.name = "DriveComboBox1",
         .kind = ControlKind::DriveComboBox,
         .parent = "Panel2",
         .bounds = {176, 19, 145, 19},
         .tabOrder = 1,
         .handler = "DriveComboBox1Change",
         .accessibleName = "Drive"},
        {.name = "B_Fill",
         .kind = ControlKind::Button,
         .parent = "Panel2",
         .bounds = {352, 16, 129, 25},
         .text = "&Fill Dummy-File with:",
         .tabOrder = 2,
         .handler = "B_FillClick"},
        {.name = "Label1",
         .kind = ControlKind::Label,
         .parent = "Panel2",
         .bounds = {352, 52, 42, 13},
         .text = "Filename"},
        {.name = "Edit2",
         .kind = ControlKind::Edit,
         .parent = "Panel2",
         .bounds = {408, 48, 193, 21},
         .text = "C:\\X.TXT",
         .tabOrder = 3,
         .enabled = false,
         .labelledBy = "Label1"},
        {.name = "Label2",
         .kind = ControlKind::Label,
         .parent = "Panel2",
         .bounds = {488, 20, 33, 13},
         .text = "&MByte:",
         .focusControl = "SpinEdit1"},
        {.name = "SpinEdit1",
         .kind = ControlKind::SpinEdit,
         .parent = "Panel2",
         .bounds = {528, 16, 73, 22},
         .text = "0",
         .tabOrder = 4},
        {.name = "B_STOP",
         .kind = ControlKind::Button,
         .parent = "Panel2",
         .bounds = {616, 16, 75, 25},
         .text = "&STOP",
         .tabOrder = 5,
         .enabled = false,
         .handler = "B_STOPClick"},
    };
    return layout;
}

}  // namespace ui
