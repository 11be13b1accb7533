// Our small widget layer: the form, controls, screen cursor and application that ui/ is written against.
// It names no toolkit type. widgets_common.cpp defines it on top of widgets_backend.h, which widgets_qt.cpp and
// widgets_win32.cpp each define.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/output_pane.h"

namespace widgets {

// Backend state of one control (a QWidget, an HWND and what goes with it); defined by each backend.
struct NativeControl;
// The shared part's rules and state as the backends reach them; see widgets_backend.h.
struct Common;

enum class ControlKind { Form, Panel, Memo, Label, Button, Edit, SpinEdit, DriveComboBox };
enum class Align { None, Top, Client };
enum class ScrollBars { None, Vertical };
enum TCursor { crDefault, crHourGlass };

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One row of a form's stored layout. Geometry is in pixels at 96 dpi, relative to the parent's client area;
// a form's bounds are its outer frame and clientWidth/clientHeight its inside, as the designer stores both.
// Strings are UTF-8; an ampersand in a caption marks the access key, "\n" separates a memo's initial lines.
struct ControlRow {
    const char* name;
    ControlKind kind;
    const char* parent = nullptr;  // nullptr for the form itself
    Rect bounds;
    const char* text = "";  // caption or initial text
    Align align = Align::None;
    int tabOrder = -1;  // among the parent's controls; -1: not a tab stop
    bool enabled = true;
    const char* fontName = nullptr;      // nullptr: the parent's font
    int fontHeight = 0;                  // negative: character height in pixels at 96 dpi, as the designer gives it
    const char* focusControl = nullptr;  // labels: the control their access key focuses
    const char* handler = nullptr;       // the form's handler for the control's main event (click, change, create)
    // Screen readers announce a control by its caption, else by the label that names it: labelledBy, or the label
    // whose focusControl it is. accessibleName names a control that has neither.
    const char* labelledBy = nullptr;
    const char* accessibleName = nullptr;
    ScrollBars scrollBars = ScrollBars::None;  // memos
    int clientWidth = 0, clientHeight = 0;     // forms
};

class TWinControl;

class TControl {
public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return name_; }
    ControlKind Kind() const { return kind_; }
    TWinControl* Parent() const { return parent_; }
    Align GetAlign() const { return align_; }
    int TabOrder() const { return tabOrder_; }
    // The name of the form's handler the layout gives this control, or "".
    const std::string& HandlerName() const { return handler_; }

    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    // Current geometry in 96-dpi pixels, relative to the parent's client area.
    Rect BoundsRect() const;
    void SetBoundsRect(const Rect& bounds);
    // Caption of buttons, labels and the form; text of edits and the spin box. Works on disabled controls too.
    std::string Text() const;
    void SetText(const std::string& text);
    void SetFocus();
    bool Focused() const;

    // For tests and benchmarks: the toolkit's own object (QWidget*, HWND), to drive or watch the real widget.
    void* NativeHandle() const;

protected:
    TControl(const ControlRow& row, TWinControl* parent);
    NativeControl* native_ = nullptr;

private:
    friend class TForm;
    friend struct Common;
    std::string name_;
    ControlKind kind_;
    TWinControl* parent_ = nullptr;
    Align align_ = Align::None;
    int tabOrder_ = -1;
    std::string handler_;
};

class TWinControl : public TControl {
public:
    // Child controls in layout order.
    const std::vector<TControl*>& Controls() const { return children_; }

protected:
    using TControl::TControl;

private:
    friend class TControl;
    std::vector<TControl*> children_;  // owned by the form
};

class TPanel : public TWinControl {
public:
    TPanel(const ControlRow& row, TWinControl* parent) : TWinControl(row, parent) {}
};

class TLabel : public TControl {
public:
    TLabel(const ControlRow& row, TWinControl* parent) : TControl(row, parent) {}
};

class TButton : public TControl {
public:
    TButton(const ControlRow& row, TWinControl* parent) : TControl(row, parent) {}
    // Runs the click handler now, as a mouse click on an enabled button would; nothing when disabled.
    void Click();
    std::function<void()> OnClick;

    // For tests and benchmarks: queues a click that the next event pass (Application.ProcessMessages, the event
    // loop) delivers, as a real mouse click arriving while other work runs.
    void PostClick();
};

class TEdit : public TControl {
public:
    TEdit(const ControlRow& row, TWinControl* parent) : TControl(row, parent) {}
};

// Integer spin box. Minimum and maximum 0 mean no range limit: any 32-bit value, the arrows stepping by 1.
class TSpinEdit : public TControl {
public:
    TSpinEdit(const ControlRow& row, TWinControl* parent) : TControl(row, parent) {}
    // The integer in the text; 0 where the text does not read as a 32-bit integer.
    int32_t Value() const;
    void SetValue(int32_t value);
    // What the up (positive) or down arrow does, `steps` times.
    void StepBy(int steps);
};

// The spin box's rule for its text, shared by every backend: optional blanks around an optional sign and
// decimal digits that fit in 32 bits; anything else (letters, empty, out of range) reads as 0.
int32_t SpinValueOfText(const std::string& text);
// The value after pressing an arrow `steps` times on that text, held at the ends of the 32-bit range.
int32_t SpinValueAfterSteps(const std::string& text, int steps);

// Where a form opens and how large, in the screen's pixels. The layout is drawn at the toolkit's dpi; where the
// window so drawn would not fit the work area of its screen, at the largest dpi that fits, but never below 96 (the
// layout's own size). The window keeps its stored place, moved only as far as it takes to keep it on the work area.
struct FormPlacement {
    int dpi = 96;  // a layout pixel is drawn as dpi/96 screen pixels
    Rect window;   // the outer frame, in screen pixels
};
// left, top, clientWidth, clientHeight: the form's stored place and client size, at 96 dpi. screenDpi: how the
// toolkit scales the layout to this screen, as a dpi. frameWidth, frameHeight: what the frame adds to the client
// area, in screen pixels. workArea: the screen less its task bars, in screen pixels.
FormPlacement PlaceForm(int left, int top, int clientWidth, int clientHeight, int screenDpi, int frameWidth,
                        int frameHeight, const Rect& workArea);
// value * dpi / 96, halves rounded away from zero.
int ScaledToDpi(int value, int dpi);

// The memo's lines, which the report and the filler write through.
// Lines added while a handler runs are collected and go into the memo together: when the handler returns,
// before anything reads the lines, and, while the handler lets events through (a fill), in the event pass
// once InsertInterval has passed since the last insertion. The memo's own painting is never held back.
class TStrings : public OutputPane {
public:
    explicit TStrings(NativeControl* const* memo) : memo_(memo) {}
    ~TStrings() override;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    void Clear() override;
    void Add(const std::string& line) override;
    int Count() const;
    std::string operator[](int index) const;
    std::vector<std::string> ToVector() const;

    // A quarter of a second: putting lines into a long wrapped pane and repainting it costs about as much as
    // writing a chunk, and four new sets of lines a second are as many as anyone reads.
    static constexpr std::chrono::milliseconds kInsertInterval{250};
    // Where an insertion itself takes long (Wine draws the themed scroll bar in 20 to 30 ms; a remote session's
    // display is slow too), the next waits this many times as long, so that the lines take no more than a
    // fortieth of the window's time while a fill runs (while they go in, the drive has only the chunk sent ahead);
    // never longer than kLongestInsertWait.
    static constexpr int kInsertCostMultiple = 40;
    static constexpr std::chrono::milliseconds kLongestInsertWait{2000};
    // For tests: another interval (zero: every event pass inserts; hours: only returns and reads do), and whether
    // a slow insertion stretches it (a multiple of its cost, or 0 for never).
    static void SetInsertInterval(std::chrono::milliseconds interval, int costMultiple);
    // How long lines wait in a fill's event pass after insertions that took `cost` each.
    static std::chrono::milliseconds InsertWait(std::chrono::milliseconds interval, int costMultiple,
                                                std::chrono::microseconds cost);

private:
    friend struct Common;
    // Puts the collected lines into the memo, in one insertion.
    void InsertHeld() const;
    void DropHeld();

    NativeControl* const* memo_;  // the memo's native_, set once the backend has made it
    mutable std::vector<std::string> held_;
    mutable std::uint32_t insertedAt_ = 0;  // Backend::TickMs() at the end of the last insertion
    mutable bool inserted_ = false;         // insertedAt_ is set
    // What an insertion takes: half the last one's time, half what this was before. Averaged, so that one slow
    // insertion (the window being resized meanwhile) does not stretch the wait alone, and the steps of a coarse
    // clock (Windows counts in 10 to 16 ms) average out to what the insertions really take.
    mutable std::chrono::microseconds insertCost_{0};
};

class TMemo : public TControl {
public:
    TMemo(const ControlRow& row, TWinControl* parent) : TControl(row, parent), lines_(&native_) {}
    TStrings& Lines() { return lines_; }
    const TStrings& Lines() const { return lines_; }

private:
    TStrings lines_;
};

// Lists the drives that exist, as "d: /home", and reports the selected one's letter in lower case.
class TDriveComboBox : public TControl {
public:
    TDriveComboBox(const ControlRow& row, TWinControl* parent) : TControl(row, parent) {}
    char Drive() const;
    // Selects a drive, as the user picking it would: raises OnChange when it is not the selected one already.
    // A letter that is not listed changes nothing.
    void SetDrive(char letter);
    // The texts of the entries, in list order.
    std::vector<std::string> Items() const;
    std::function<void()> OnChange;

private:
    friend struct Common;
    std::vector<char> letters_;
    std::vector<std::string> items_;
    int selected_ = -1;
    bool changeRaised_ = false;  // the first change event is raised when the window is first shown
};

class TForm : public TWinControl {
public:
    ~TForm() override;
    // Client-area size in 96-dpi pixels.
    int ClientWidth() const;
    int ClientHeight() const;
    void Show();
    // Asks the window to close, as its close box does. While a handler runs (a fill, say) the window
    // stays up and closes, ending the program, once that handler has returned.
    void Close();
    std::function<void()> OnCreate;

    // Every lookup by name throws std::logic_error, naming what it looked for, where nothing answers to the name:
    // forms are built at start-up, so a misspelt name shows at once.

    // The control of that name built from the layout.
    TControl* FindControl(const std::string& name) const;
    // The same, where it is a T.
    template <class T>
    T* Find(const std::string& name) const {
        if (auto* control = dynamic_cast<T*>(FindControl(name))) return control;
        throw std::logic_error("the control " + name + " of " + Name() + " is of another kind");
    }

protected:
    // Builds the form and all its controls from the stored layout; the first row is the form itself. Throws where
    // a row names a parent, a label or a control to focus that the layout does not hold (a parent: before it).
    explicit TForm(const std::vector<ControlRow>& layout);
    // Attaches a handler to every control whose layout row names it (OnClick, OnChange, OnCreate). Throws where
    // no control takes it; CreateForm throws where a row names a handler that the form never bound.
    void BindHandler(const std::string& name, std::function<void()> handler);

private:
    friend class TApplication;
    friend struct Common;
    // The control of that name, or nullptr.
    TControl* ControlNamed(const std::string& name) const;
    void CheckHandlersBound() const;
    // Children before their parents: the layout lists parents first.
    void ReleaseControls();

    std::vector<std::unique_ptr<TControl>> owned_;
    std::vector<std::string> boundHandlers_;
};

class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

private:
    TCursor cursor_ = crDefault;
};
extern TScreen Screen;

class TApplication {
public:
    // Sets up the toolkit and makes ProcessMessages the event pass of long work (the filler's message pump).
    void Initialize();
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T();
        reference = form;
        Adopt(form);
    }
    // Shows the main form and handles events until it is closed; then releases every form.
    void Run();
    // Handles every event that is waiting, clicks included, then returns.
    void ProcessMessages();
    // Set once the main form was asked to close; it closes when the handler that is running has ended.
    bool Terminated() const { return terminated_; }

    // For tests and benchmarks, which build one window after another: releases every form, as Run does on its way
    // out, so that the next CreateForm starts afresh.
    void DestroyForms();

private:
    friend struct Common;
    // Takes the form over (the first becomes the main form), checks that it bound every handler its layout names,
    // and fires its OnCreate.
    void Adopt(TForm* form);
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    int handlerDepth_ = 0;  // >0 while a handler runs; a close then waits for it
};
extern TApplication Application;

}  // namespace widgets
