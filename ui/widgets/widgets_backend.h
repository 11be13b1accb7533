// The whole contract between the widget layer and a toolkit: Backend is every function that each backend
// (widgets_qt.cpp, widgets_win32.cpp) defines, and Common what the shared part (widgets_common.cpp) gives them back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/widgets/widgets.h"

namespace widgets {

// Defined by each backend, and nothing else: widgets.h's classes are defined in the shared part on top of these.
struct Backend {
    // --- The toolkit ---

    // Starts the toolkit once per process (a second call changes nothing).
    static void InitToolkit();
    // Handles events until EndApplication has ended the loop; the main form is shown already.
    static void RunEventLoop();
    // Handles every event that is waiting, clicks included, then returns (the body of an event pass).
    static void HandleWaitingEvents();
    // Every form has been released after the event loop: lets go of what the toolkit holds for the process.
    static void ReleaseToolkit();
    // Milliseconds from a fixed moment, never set back with the wall clock; wraps after 49 days.
    static std::uint32_t TickMs();
    // Shows the cursor over the program's windows, at once where the mouse is.
    static void ShowCursor(TCursor cursor);

    // --- Every control ---

    // Makes the native window of a control just built from its layout row; its parent's exists already.
    static NativeControl* CreateNative(TControl& control, const ControlRow& row);
    // After every control exists: access-key links of labels, the focus chain, the first alignment.
    static void FinishForm(TForm& form, const std::vector<ControlRow>& layout);
    // Destroys a native window made by CreateNative; its children's are gone already.
    static void DestroyNative(NativeControl* native);
    static bool Enabled(const TControl& control);
    static void SetEnabled(TControl& control, bool enabled);
    static bool Visible(const TControl& control);
    // In 96-dpi pixels, relative to the parent's client area; a form's bounds are its outer frame.
    static Rect Bounds(const TControl& control);
    static void SetBounds(TControl& control, const Rect& bounds);
    // As TControl::Text and SetText; a memo's collected lines have gone in, or away, before these run.
    static std::string Text(const TControl& control);
    static void SetText(TControl& control, const std::string& text);
    static void SetFocus(TControl& control);
    // Whether the control, or a window inside it, has the keyboard focus.
    static bool Focused(const TControl& control);
    // The toolkit's own object (QWidget*, HWND).
    static void* NativeHandle(const TControl& control);

    // --- Buttons, drive selectors, memos ---

    // Queues a click that the next event pass delivers, as a mouse click arriving while other work runs.
    static void PostClick(TButton& button);
    // Shows the drive selector's list (Common::DriveItems) with Common::SelectedIndex selected.
    static void ShowDriveItems(TDriveComboBox& combo);
    // Lines are appended at the end in one insertion, with the caret after them and in sight;
    // an empty memo has no lines, an empty line is one.
    static void AppendMemoLines(NativeControl& memo, const std::vector<std::string>& lines);
    static void ClearMemo(NativeControl& memo);
    static int MemoLineCount(const NativeControl& memo);
    static std::string MemoLine(const NativeControl& memo, int index);  // "" outside the lines
    static std::vector<std::string> MemoLines(const NativeControl& memo);

    // --- Forms ---

    // Shows the form's window; true when it was hidden until now.
    static bool ShowForm(TForm& form);
    // The client area's size in 96-dpi pixels (left and top are 0).
    static Rect ClientRect(const TForm& form);
    // Asks the window to close, as its close box does; the close box asks Common::CloseRequested.
    static void CloseForm(TForm& form);
    // Closes the main window for good and makes the event loop return.
    static void EndApplication(TForm& form);
};

// Defined in widgets_common.cpp: the rules both backends follow, and the layer's state they read.
struct Common {
    // --- For the backends ---

    // Runs an event handler: counts the nesting for the close rule and keeps any error from leaving it.
    // The lines it added to a memo are in the memo when it returns.
    static void RunHandler(const std::function<void()>& handler);
    // The close box or Close(): true when the window may close now; otherwise the close waits for
    // the running handler to end.
    static bool CloseRequested();
    // The system asked the program to end (plat::EndRequested): the main form closes as from its close box. A fill
    // running stops after its chunk (the filler looks at the same request), and the program ends once it has.
    static void EndRequested();
    // The user picked entry `index`: selects it and raises OnChange when it differs from the selection.
    static void DrivePicked(TDriveComboBox& combo, int index);
    // Reads the drive list anew. The selected drive stays selected, and listed even while it is gone; should the
    // selection move all the same (there was none), OnChange follows once the first change has been raised.
    static void LoadDrives(TDriveComboBox& combo);
    static int SelectedIndex(const TDriveComboBox& combo) { return combo.selected_; }
    static const std::vector<std::string>& DriveItems(const TDriveComboBox& combo) { return combo.items_; }
    static NativeControl* Native(const TControl& control) { return control.native_; }
    // Places the Top- and Client-aligned children of a control inside its client area.
    static void AlignChildren(TWinControl& parent, int clientWidth, int clientHeight);
    // A parent's own tab stops in tab order; equal orders keep the layout's order.
    static std::vector<TControl*> TabStops(const TWinControl& parent);
    // Every tab stop of the form in the order Tab visits them: siblings by tab order, depth first.
    static std::vector<TControl*> TabSequence(const TWinControl& root);
    // Every label of the form with the control it names: the one its access key focuses, or the one whose row
    // names it as its label. Throws, naming the row, where a name in the layout matches no control.
    static std::vector<std::pair<TControl*, TControl*>> LabelledControls(const TForm& form,
                                                                         const std::vector<ControlRow>& layout);

    // --- Within the shared part: here because they reach the classes' private state ---

    // Whether a handler is running (lines added now are collected until it returns).
    static bool HandlerRunning() { return Application.handlerDepth_ > 0; }
    // Puts in every memo's collected lines: all of them, or only those whose insert interval has passed.
    static void InsertHeldLinesOfAllMemos(bool onlyDue);
    // A memo's text is about to be read or replaced as a whole: its collected lines go in first, or away.
    static void InsertHeldLines(const TMemo& memo) { memo.Lines().InsertHeld(); }
    static void DropHeldLines(TMemo& memo) { memo.Lines().DropHeld(); }
    // The drive selector's window is on screen: raises the first change event, once.
    static void DriveComboShown(TDriveComboBox& combo);
};

}  // namespace widgets
