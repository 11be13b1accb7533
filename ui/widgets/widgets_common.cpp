// The toolkit-free part of the widget layer: every member of widgets.h's classes, on top of the backend's verbs.
// Here are building a form from its layout, the handler and close rules, what showing the form first does, when a
// memo's new lines go in, the spin box's reading of its text, the drive list, alignment and the tab sequence.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/message_pump.h"
#include "ui/widgets/widgets.h"
#include "ui/widgets/widgets_backend.h"

namespace widgets {

TScreen Screen;
TApplication Application;

// ---- Controls ----

TControl::TControl(const ControlRow& row, TWinControl* parent)
    : name_(row.name),
      kind_(row.kind),
      parent_(parent),
      align_(row.align),
      tabOrder_(row.tabOrder),
      handler_(row.handler != nullptr ? row.handler : "") {
    if (parent_ != nullptr) parent_->children_.push_back(this);
}

TControl::~TControl() {
    if (native_ != nullptr) Backend::DestroyNative(std::exchange(native_, nullptr));
}

bool TControl::Enabled() const { return Backend::Enabled(*this); }
void TControl::SetEnabled(bool enabled) { Backend::SetEnabled(*this, enabled); }
bool TControl::Visible() const { return Backend::Visible(*this); }
Rect TControl::BoundsRect() const { return Backend::Bounds(*this); }
void TControl::SetBoundsRect(const Rect& bounds) { Backend::SetBounds(*this, bounds); }

std::string TControl::Text() const {
    if (kind_ == ControlKind::Memo) Common::InsertHeldLines(static_cast<const TMemo&>(*this));
    return Backend::Text(*this);
}

void TControl::SetText(const std::string& text) {
    // Collected lines would be replaced with the rest: they go without ever going in.
    if (kind_ == ControlKind::Memo) Common::DropHeldLines(static_cast<TMemo&>(*this));
    Backend::SetText(*this, text);
}

void TControl::SetFocus() { Backend::SetFocus(*this); }
bool TControl::Focused() const { return Backend::Focused(*this); }
void* TControl::NativeHandle() const { return Backend::NativeHandle(*this); }

void TButton::Click() {
    if (Enabled() && OnClick) Common::RunHandler(OnClick);
}

void TButton::PostClick() { Backend::PostClick(*this); }

int32_t SpinValueOfText(const std::string& text) {
    // Blanks around the number, as isspace knows them in the C locale.
    constexpr const char* kBlanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + text.find_last_not_of(kBlanks) + 1;
    // from_chars takes a minus but no plus; a plus takes no minus after it.
    if (*begin == '+' && ++begin != end && *begin == '-') return 0;
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Out of range, or anything left after the digits: not a number.
    return error == std::errc() && stop == end ? value : 0;
}

int32_t SpinValueAfterSteps(const std::string& text, int steps) {
    const int64_t value = int64_t{SpinValueOfText(text)} + steps;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t TSpinEdit::Value() const { return SpinValueOfText(Text()); }
void TSpinEdit::SetValue(int32_t value) { SetText(std::to_string(value)); }
void TSpinEdit::StepBy(int steps) { SetValue(SpinValueAfterSteps(Text(), steps)); }

char TDriveComboBox::Drive() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(letters_.size())) return 'c';
    return letters_[selected_];
}

void TDriveComboBox::SetDrive(char letter) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    auto it = std::find(letters_.begin(), letters_.end(), letter);
    if (it != letters_.end()) Common::DrivePicked(*this, static_cast<int>(it - letters_.begin()));
}

std::vector<std::string> TDriveComboBox::Items() const { return items_; }

// ---- Where a form opens ----

int ScaledToDpi(int value, int dpi) {
    const int64_t product = int64_t{value} * dpi;
    return static_cast<int>(product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96));
}

FormPlacement PlaceForm(int left, int top, int clientWidth, int clientHeight, int screenDpi, int frameWidth,
                        int frameHeight, const Rect& workArea) {
    // The largest whole dpi at which a length fits its room, at most upTo; in integers, so that no rounding lets a
    // window one pixel over the edge pass.
    const auto largestFitting = [](int room, int length, int upTo) {
        return length > 0 ? static_cast<int>(std::min<int64_t>(int64_t{room} * 96 / length, upTo)) : upTo;
    };
    FormPlacement placement;
    placement.dpi = screenDpi;
    if (screenDpi > 96) {
        // Both the client area's width and its height with the frame inside the work area, but never below 96.
        const int fitting = std::min(largestFitting(workArea.width - frameWidth, clientWidth, screenDpi),
                                     largestFitting(workArea.height - frameHeight, clientHeight, screenDpi));
        placement.dpi = std::max(96, fitting);
    }
    Rect& window = placement.window;
    // Larger than the work area only where the layout's own size is: then as large as the work area.
    window.width = std::min(ScaledToDpi(clientWidth, placement.dpi) + frameWidth, workArea.width);
    window.height = std::min(ScaledToDpi(clientHeight, placement.dpi) + frameHeight, workArea.height);
    window.left = std::clamp(ScaledToDpi(left, placement.dpi), workArea.left,
                             std::max(workArea.left, workArea.left + workArea.width - window.width));
    window.top = std::clamp(ScaledToDpi(top, placement.dpi), workArea.top,
                            std::max(workArea.top, workArea.top + workArea.height - window.height));
    return placement;
}

// ---- Memo lines ----

namespace {

// The memos holding collected lines, and how long an event pass lets them wait.
struct HeldLines {
    std::chrono::milliseconds interval = TStrings::kInsertInterval;
    int costMultiple = TStrings::kInsertCostMultiple;
    std::vector<const TStrings*> panes;
};
HeldLines& Held() {
    // Never destroyed: the forms that own the memos may be released after it, at the program's exit.
    static HeldLines& held = *new HeldLines;
    return held;
}

void Unlist(const TStrings* pane) {
    auto& panes = Held().panes;
    panes.erase(std::remove(panes.begin(), panes.end(), pane), panes.end());
}

}  // namespace

TStrings::~TStrings() { Unlist(this); }

void TStrings::SetInsertInterval(std::chrono::milliseconds interval, int costMultiple) {
    Held().interval = interval;
    Held().costMultiple = costMultiple;
}

std::chrono::milliseconds TStrings::InsertWait(std::chrono::milliseconds interval, int costMultiple,
                                               std::chrono::microseconds cost) {
    const auto stretched = std::chrono::duration_cast<std::chrono::milliseconds>(cost * costMultiple);
    return std::max(interval, std::min(stretched, kLongestInsertWait));
}

void TStrings::Add(const std::string& line) {
    if (held_.empty()) Held().panes.push_back(this);
    held_.push_back(line);
    // Outside a handler nothing else would put it in: no handler return is coming.
    if (!Common::HandlerRunning()) InsertHeld();
}

void TStrings::Clear() {
    // Collected lines would be cleared with the rest: they go without ever going in.
    DropHeld();
    Backend::ClearMemo(**memo_);
}

int TStrings::Count() const {
    InsertHeld();
    return Backend::MemoLineCount(**memo_);
}

std::string TStrings::operator[](int index) const {
    InsertHeld();
    return Backend::MemoLine(**memo_, index);
}

std::vector<std::string> TStrings::ToVector() const {
    InsertHeld();
    return Backend::MemoLines(**memo_);
}

void TStrings::InsertHeld() const {
    if (held_.empty()) return;
    const std::vector<std::string> lines = std::move(held_);
    held_.clear();
    Unlist(this);
    const std::uint32_t start = Backend::TickMs();
    Backend::AppendMemoLines(**memo_, lines);
    insertedAt_ = Backend::TickMs();
    const std::chrono::microseconds took = std::chrono::milliseconds(insertedAt_ - start);
    insertCost_ = (insertCost_ + took) / 2;
    inserted_ = true;
}

void TStrings::DropHeld() {
    held_.clear();
    Unlist(this);
}

void Common::InsertHeldLinesOfAllMemos(bool onlyDue) {
    HeldLines& held = Held();
    if (held.panes.empty()) return;
    const std::uint32_t now = Backend::TickMs();
    // A copy: each insertion takes its memo off the list.
    for (const TStrings* pane : std::vector<const TStrings*>(held.panes)) {
        // Unsigned: the difference stays right when the count wraps.
        const std::uint32_t waited = now - pane->insertedAt_;
        const auto due = TStrings::InsertWait(held.interval, held.costMultiple, pane->insertCost_);
        if (!onlyDue || !pane->inserted_ || waited >= due.count()) pane->InsertHeld();
    }
}

// ---- Forms ----

namespace {
std::unique_ptr<TControl> MakeControl(const ControlRow& row, TWinControl* parent) {
    switch (row.kind) {
        case ControlKind::Panel:
            return std::make_unique<TPanel>(row, parent);
        case ControlKind::Memo:
            return std::make_unique<TMemo>(row, parent);
        case ControlKind::Label:
            return std::make_unique<TLabel>(row, parent);
        case ControlKind::Button:
            return std::make_unique<TButton>(row, parent);
        case ControlKind::Edit:
            return std::make_unique<TEdit>(row, parent);
        case ControlKind::SpinEdit:
            return std::make_unique<TSpinEdit>(row, parent);
        case ControlKind::DriveComboBox:
            return std::make_unique<TDriveComboBox>(row, parent);
        case ControlKind::Form:
            break;
    }
    throw std::logic_error(std::string("a form inside a form: ") + row.name);
}
}  // namespace

TForm::TForm(const std::vector<ControlRow>& layout) : TWinControl(layout.at(0), nullptr) {
    native_ = Backend::CreateNative(*this, layout[0]);
    try {
        for (std::size_t i = 1; i < layout.size(); ++i) {
            const ControlRow& row = layout[i];
            const std::string parentName = row.parent != nullptr ? row.parent : "";
            auto* parent = dynamic_cast<TWinControl*>(ControlNamed(parentName));
            if (parent == nullptr)
                throw std::logic_error(std::string(row.name) + " names the parent " + parentName +
                                       ", which is no form" + " or panel before it in the layout of " + Name());
            owned_.push_back(MakeControl(row, parent));
            TControl& control = *owned_.back();
            auto* combo = dynamic_cast<TDriveComboBox*>(&control);
            if (combo != nullptr) Common::LoadDrives(*combo);
            control.native_ = Backend::CreateNative(control, row);
            if (combo != nullptr) Backend::ShowDriveItems(*combo);
        }
        Backend::FinishForm(*this, layout);
    } catch (...) {
        // No destructor runs for a form that was never built: its controls go here, in their order.
        ReleaseControls();
        throw;
    }
}

TForm::~TForm() { ReleaseControls(); }

void TForm::ReleaseControls() {
    while (!owned_.empty()) owned_.pop_back();
}

int TForm::ClientWidth() const { return Backend::ClientRect(*this).width; }
int TForm::ClientHeight() const { return Backend::ClientRect(*this).height; }

void TForm::Show() {
    if (!Backend::ShowForm(*this)) return;
    // As the designer's forms do: the first tab stop that can take the focus has it.
    for (TControl* control : Common::TabSequence(*this)) {
        if (control->Enabled()) {
            control->SetFocus();
            break;
        }
    }
    // The drive selectors' windows are on screen now: their first change event names the dummy file.
    for (const auto& control : owned_)
        if (auto* combo = dynamic_cast<TDriveComboBox*>(control.get())) Common::DriveComboShown(*combo);
}

void TForm::Close() { Backend::CloseForm(*this); }

TControl* TForm::ControlNamed(const std::string& name) const {
    if (name == Name()) return const_cast<TForm*>(this);
    for (const auto& control : owned_) {
        if (control->Name() == name) return control.get();
    }
    return nullptr;
}

TControl* TForm::FindControl(const std::string& name) const {
    if (TControl* control = ControlNamed(name)) return control;
    throw std::logic_error("no control named " + name + " in the layout of " + Name());
}

void TForm::BindHandler(const std::string& name, std::function<void()> handler) {
    bool bound = false;
    if (HandlerName() == name) {
        OnCreate = handler;
        bound = true;
    }
    for (const auto& control : owned_) {
        if (control->HandlerName() != name) continue;
        if (auto* button = dynamic_cast<TButton*>(control.get())) {
            button->OnClick = handler;
            bound = true;
        } else if (auto* combo = dynamic_cast<TDriveComboBox*>(control.get())) {
            combo->OnChange = handler;
            bound = true;
        }
    }
    if (!bound) throw std::logic_error("no control in the layout of " + Name() + " takes the handler " + name);
    boundHandlers_.push_back(name);
}

void TForm::CheckHandlersBound() const {
    const auto check = [this](const TControl& control) {
        const std::string& handler = control.HandlerName();
        if (!handler.empty() &&
            std::find(boundHandlers_.begin(), boundHandlers_.end(), handler) == boundHandlers_.end())
            throw std::logic_error(control.Name() + " names the handler " + handler + ", which " + Name() +
                                   " does not bind");
    };
    check(*this);
    for (const auto& control : owned_) check(*control);
}

// ---- Screen and application ----

void TScreen::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    Backend::ShowCursor(cursor);
}

void TApplication::Initialize() {
    Backend::InitToolkit();
    plat::Pump().eventPass = [] { Application.ProcessMessages(); };
    // A window being closed waits for no drive longer than it must.
    plat::Pump().stopWanted = [] { return Application.Terminated(); };
}

void TApplication::Adopt(TForm* form) {
    forms_.emplace_back(form);
    if (mainForm_ == nullptr) mainForm_ = form;
    form->CheckHandlersBound();
    if (form->OnCreate) Common::RunHandler(form->OnCreate);
}

void TApplication::Run() {
    if (mainForm_ != nullptr && !terminated_) {
        mainForm_->Show();
        Backend::RunEventLoop();
    }
    DestroyForms();
    Backend::ReleaseToolkit();
}

void TApplication::ProcessMessages() {
    // Before the events: what goes in now is painted in this same pass.
    Common::InsertHeldLinesOfAllMemos(true);
    Backend::HandleWaitingEvents();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) forms_.pop_back();
    mainForm_ = nullptr;
    terminated_ = false;
    handlerDepth_ = 0;
}

// ---- The rules both backends follow ----

void Common::RunHandler(const std::function<void()>& handler) {
    ++Application.handlerDepth_;
    try {
        handler();
    } catch (...) {
        // No error leaves a handler and no dialog is shown: the handlers report through the pane.
    }
    // What the handler added is in the memo when it returns.
    InsertHeldLinesOfAllMemos(false);
    if (--Application.handlerDepth_ == 0 && Application.terminated_ && Application.mainForm_ != nullptr)
        Backend::EndApplication(*Application.mainForm_);
}

bool Common::CloseRequested() {
    Application.terminated_ = true;
    return Application.handlerDepth_ == 0;
}

void Common::EndRequested() {
    if (Application.mainForm_ != nullptr)
        Backend::CloseForm(*Application.mainForm_);
    else
        Application.terminated_ = true;  // before Run: it then shows nothing
}

void Common::DriveComboShown(TDriveComboBox& combo) {
    if (combo.changeRaised_) return;
    combo.changeRaised_ = true;
    if (combo.OnChange) RunHandler(combo.OnChange);
}

void Common::DrivePicked(TDriveComboBox& combo, int index) {
    if (index < 0 || index >= static_cast<int>(combo.letters_.size()) || index == combo.selected_) return;
    combo.selected_ = index;
    if (combo.native_ != nullptr) Backend::ShowDriveItems(combo);
    if (combo.OnChange) RunHandler(combo.OnChange);
}

void Common::LoadDrives(TDriveComboBox& combo) {
    const bool hadSelection = combo.selected_ >= 0;
    const char before = combo.Drive();
    const char keep = hadSelection ? before : plat::CurrentDrive();
    const std::string keptItem = hadSelection ? combo.items_[combo.selected_] : std::string();
    combo.letters_.clear();
    combo.items_.clear();
    for (const plat::DriveEntry& drive : plat::ListDrives(hadSelection ? before : 0)) {
        combo.letters_.push_back(drive.letter);
        combo.items_.push_back(std::string(1, drive.letter) + ": " + drive.location);
    }
    auto it = std::find(combo.letters_.begin(), combo.letters_.end(), keep);
    // The selected drive stays listed while it is gone (a stick pulled, a share dropped), so that the
    // selection never moves on its own: a report or fill on it then says it failed.
    if (it == combo.letters_.end() && hadSelection) {
        it = std::lower_bound(combo.letters_.begin(), combo.letters_.end(), keep);
        combo.items_.insert(combo.items_.begin() + (it - combo.letters_.begin()), keptItem);
        it = combo.letters_.insert(it, keep);
    }
    if (it == combo.letters_.end() && !combo.letters_.empty()) it = combo.letters_.begin();
    combo.selected_ = it == combo.letters_.end() ? -1 : static_cast<int>(it - combo.letters_.begin());
    if (combo.native_ != nullptr) Backend::ShowDriveItems(combo);
    // Should the selection have had to move all the same, the file name follows it as after a pick.
    if (combo.changeRaised_ && combo.Drive() != before && combo.OnChange) RunHandler(combo.OnChange);
}

namespace {
// Width of the border a control keeps around its aligned children (a panel's bevel).
int ClientInset(ControlKind kind) { return kind == ControlKind::Panel ? 1 : 0; }
}  // namespace

void Common::AlignChildren(TWinControl& parent, int clientWidth, int clientHeight) {
    const int inset = ClientInset(parent.Kind());
    Rect free{inset, inset, clientWidth - 2 * inset, clientHeight - 2 * inset};
    for (TControl* child : parent.Controls()) {
        if (child->GetAlign() == Align::Top) {
            const int height = child->BoundsRect().height;
            child->SetBoundsRect({free.left, free.top, free.width, height});
            free.top += height;
            free.height = std::max(0, free.height - height);
        }
    }
    for (TControl* child : parent.Controls()) {
        if (child->GetAlign() == Align::Client) child->SetBoundsRect(free);
    }
}

std::vector<std::pair<TControl*, TControl*>> Common::LabelledControls(const TForm& form,
                                                                      const std::vector<ControlRow>& layout) {
    const auto find = [&form](const ControlRow& row, const char* name) {
        TControl* control = form.ControlNamed(name);
        if (control == nullptr)
            throw std::logic_error(std::string(row.name) + " names " + name +
                                   ", which is no control in the layout of " + form.Name());
        return control;
    };
    std::vector<std::pair<TControl*, TControl*>> pairs;
    for (const ControlRow& row : layout) {
        if (row.focusControl != nullptr) pairs.emplace_back(find(row, row.name), find(row, row.focusControl));
        if (row.labelledBy != nullptr) pairs.emplace_back(find(row, row.labelledBy), find(row, row.name));
    }
    return pairs;
}

std::vector<TControl*> Common::TabStops(const TWinControl& parent) {
    std::vector<TControl*> stops;
    for (TControl* child : parent.Controls())
        if (child->TabOrder() >= 0) stops.push_back(child);
    std::stable_sort(stops.begin(), stops.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return stops;
}

std::vector<TControl*> Common::TabSequence(const TWinControl& root) {
    std::vector<TControl*> sequence;
    for (TControl* child : TabStops(root)) {
        if (auto* container = dynamic_cast<TWinControl*>(child)) {
            auto inner = TabSequence(*container);
            sequence.insert(sequence.end(), inner.begin(), inner.end());
        } else {
            sequence.push_back(child);
        }
    }
    return sequence;
}

}  // namespace widgets
