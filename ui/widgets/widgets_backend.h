// What the shared part of the widget layer asks of each toolkit backend, and what it gives them back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/widgets/widgets.h"

namespace widgets {

struct Backend {
    // --- Provided by each backend (widgets_qt.cpp, widgets_win32.cpp) ---

    // Starts the toolkit once per process (a second call changes nothing).
    static void InitToolkit();
    // Makes the native window of a control just built from its layout row; its parent's exists already.
    static void CreateNative(TControl& control, const ControlRow& row);
    // After every control exists: access-key links of labels, the focus chain, the first alignment.
    static void FinishForm(TForm& form, const std::vector<ControlRow>& layout);
    static void DestroyNative(TControl& control);
    // Shows the new list of a drive selector (Backend::DriveItems) and selects an entry.
    static void ShowDriveItems(TDriveComboBox& combo);
    // Closes the main window for good and makes the event loop return.
    static void EndApplication(TForm& form);
    // Handles every event that is waiting, clicks included, then returns (the body of an event pass).
    static void HandleWaitingEvents();
    // Milliseconds from a fixed moment, never set back with the wall clock; wraps after 49 days.
    static std::uint32_t TickMs();

    // Memos. Lines are appended at the end in one insertion, with the caret after them and in sight;
    // an empty memo has no lines, an empty line is one.
    static void AppendMemoLines(NativeControl& memo, const std::vector<std::string>& lines);
    static void ClearMemo(NativeControl& memo);
    static int MemoLineCount(const NativeControl& memo);
    static std::string MemoLine(const NativeControl& memo, int index);  // "" outside the lines
    static std::vector<std::string> MemoLines(const NativeControl& memo);

    // --- Shared, in widgets_common.cpp ---

    // Runs an event handler: counts the nesting for the close rule and keeps any error from leaving it.
    // The lines it added to a memo are in the memo when it returns.
    static void RunHandler(const std::function<void()>& handler);
    // Whether a handler is running (lines added now are collected until it returns).
    static bool HandlerRunning() { return Application.handlerDepth_ > 0; }
    // Puts in every memo's collected lines: all of them, or only those whose insert interval has passed.
    static void InsertHeldLinesOfAllMemos(bool onlyDue);
    // A memo's text is about to be read or replaced as a whole: its collected lines go in first, or away.
    static void InsertHeldLines(const TMemo& memo) { memo.Lines().InsertHeld(); }
    static void DropHeldLines(TMemo& memo) { memo.Lines().DropHeld(); }
    // The close box or Close(): true when the window may close now; otherwise the close waits for
    // the running handler to end.
    static bool CloseRequested();
    // The drive selector's window is shown: raises the first change event, once.
    static void DriveComboShown(TDriveComboBox& combo);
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
    // Every tab stop of the form in the order Tab visits them: siblings by tab order, depth first.
    static std::vector<TControl*> TabSequence(const TWinControl& root);
    // Every label of the form with the control it names: the one its access key focuses, or the one whose row
    // names it as its label. Throws, naming the row, where a name in the layout matches no control.
    static std::vector<std::pair<TControl*, TControl*>> LabelledControls(const TForm& form,
                                                                         const std::vector<ControlRow>& layout);
    // Width of the border a control keeps around its aligned children (a panel's bevel).
    static int ClientInset(ControlKind kind) { return kind == ControlKind::Panel ? 1 : 0; }
};

}  // namespace widgets
