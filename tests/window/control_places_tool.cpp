// Prints where the window shows each of its controls, as the toolkit lays them out: a line per control, "name x y
// width height" in the window's client coordinates. Scripts that drive the real window click and type at these
// places, so a control that moves in the layout is still hit, and a click that misses it is not written into a script.
#include <cstdio>
#include <string>

#include "tests/window/shown_geometry.h"
#include "ui/main_form.h"
#include "ui/main_form_layout.h"
#include "ui/widgets/widgets.h"

int main() {
    widgets::Application.Initialize();
    TMainForm* form = nullptr;
    widgets::Application.CreateForm(form);
    form->Show();
    widgets::Application.ProcessMessages();
    const ShownGeometry shown = ReadShownGeometry(*form);
    int printed = 0;
    for (const widgets::ControlRow& row : ui::MainFormLayout()) {
        if (row.kind == widgets::ControlKind::Form) continue;
        // Named "kind name" by ReadShownGeometry; the parts inside a control (a spin box's editor) have no name.
        for (const auto& [kindAndName, r] : shown.shown) {
            const std::size_t space = kindAndName.rfind(' ');
            if (space == std::string::npos || kindAndName.compare(space + 1, std::string::npos, row.name) != 0)
                continue;
            std::printf("%s %d %d %d %d\n", row.name, r.left - shown.client.left, r.top - shown.client.top, r.width,
                        r.height);
            ++printed;
            break;
        }
    }
    widgets::Application.DestroyForms();
    return printed > 0 ? 0 : 1;
}
