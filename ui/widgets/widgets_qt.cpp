// The widget layer over Qt 6 Widgets: each control is a QWidget placed at its 96-dpi layout geometry.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStringList>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_posix.h"
#include "ui/icons/korrimel_icon_pixels.h"
#include "ui/widgets/widgets.h"
#include "ui/widgets/widgets_backend.h"

namespace widgets {

struct NativeControl {
    QWidget* widget = nullptr;
    // Children: the 96-dpi geometry last given, what BoundsRect reports while the layout is drawn smaller than the
    // toolkit would (to fit a small screen), where reading it back from the widget would lose a pixel here and there.
    Rect bounds;
    // Memos: whether the pane holds lines. An empty document is both "no lines" and "one empty line";
    // this tells them apart, so that an empty first line is kept.
    bool memoHasLines = false;
};

namespace {

// A message Qt gave while it started, held back until we know whether it started at all.
struct HeldMessage {
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};

// Everything the Qt backend keeps for the process, in one place.
struct QtState {
    int argc = 1;
    char programName[9] = "korrimel";
    char* argv[2] = {programName, nullptr};
    // Null when the caller (a Qt Test main) made its own. Not a static object: Qt must not be torn
    // down by exit handlers after its own statics are gone. Run releases it; tests leave it to the end.
    QApplication* app = nullptr;
    bool overrideCursor = false;
    // While QApplication starts: the handler its messages go to afterwards, and what it said meanwhile.
    QtMessageHandler startHandler = nullptr;
    std::vector<HeldMessage> startMessages;
    // Inside Run's event loop, where only the toolkit itself can end the program early.
    bool inEventLoop = false;
    bool exitHookSet = false;  // EndWhenToolkitExits, once for the process
    QPointer<QObject> altKeyFilter;
    // The main form's layout is drawn at layoutDpi where the toolkit would draw it at screenDpi (PlaceForm): a layout
    // pixel is layoutDpi/screenDpi logical pixels, one unless the form had to be made smaller to fit its screen.
    int layoutDpi = 96;
    int screenDpi = 96;
    // Wakes the event loop when a signal asks the program to end (the pipe of plat::EndRequestFd).
    QPointer<QSocketNotifier> endRequests;
};
QtState& State() {
    static QtState state;
    return state;
}

// Layout pixels (96 dpi) to logical pixels and back, rounded to the nearest (halves away from zero).
int Scale(int value) {
    const QtState& state = State();
    if (state.layoutDpi == state.screenDpi) return value;
    const int64_t product = int64_t{value} * state.layoutDpi, half = state.screenDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / state.screenDpi : -((-product + half) / state.screenDpi));
}
int Unscale(int value) {
    const QtState& state = State();
    if (state.layoutDpi == state.screenDpi) return value;
    const int64_t product = int64_t{value} * state.screenDpi, half = state.layoutDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / state.layoutDpi : -((-product + half) / state.layoutDpi));
}
// A size in layout pixels: the largest whose scaled size it holds, so that what is aligned inside it never reaches
// past its edge.
int UnscaleSize(int value) {
    const QtState& state = State();
    int size = static_cast<int>(int64_t{value} * state.screenDpi / state.layoutDpi);
    while (Scale(size + 1) <= value) ++size;
    return size;
}
// Edges rather than sizes are scaled: neighbours that touch in the layout touch on the screen.
QRect Scaled(const Rect& b) {
    const int left = Scale(b.left), top = Scale(b.top);
    return QRect(left, top, Scale(b.left + b.width) - left, Scale(b.top + b.height) - top);
}

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// The designer's fonts are Windows families; elsewhere look-alikes of the same kind stand in.
QFont FontOf(const char* family, int height) {
    const QString name = QString::fromUtf8(family);
    QStringList families{name};
    QFont font;
    if (name.contains("Courier", Qt::CaseInsensitive)) {
        families << "Liberation Mono"
                 << "DejaVu Sans Mono"
                 << "Noto Sans Mono"
                 << "monospace";
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else {
        families << "Microsoft Sans Serif"
                 << "Liberation Sans"
                 << "Arial"
                 << "DejaVu Sans"
                 << "sans-serif";
        font.setStyleHint(QFont::SansSerif);
    }
    font.setFamilies(families);
    // A negative designer height is the character height in pixels; a positive one is in points.
    if (height < 0)
        font.setPixelSize(std::max(1, Scale(-height)));
    else if (height > 0)
        font.setPointSizeF(height * static_cast<qreal>(State().layoutDpi) / State().screenDpi);
    return font;
}

// The layout's label widths are the designer font's text widths; a stand-in font may run a few pixels wider. Such a
// label is widened to its text, as labels that size themselves are (the Win32 side does the same): letters moved
// closer together to fit would touch. What BoundsRect reports stays the layout's.
void FitLabelText(QLabel& label) {
    QString shown = label.text();
    shown.remove('&');
    const int needed = QFontMetrics(label.font()).horizontalAdvance(shown);
    if (needed > label.width()) label.resize(needed, label.height());
}

// The client area of a form or panel in layout pixels: the size the layer gave it while the widget still has the size
// that made, otherwise (the user resized the window) the largest whose scaled size the widget holds.
std::pair<int, int> ClientSize(const TControl& control, const QWidget& widget) {
    const NativeControl* native = Common::Native(control);
    if (native != nullptr) {
        const Rect& b = native->bounds;
        const QSize made =
            control.Kind() == ControlKind::Form ? QSize(Scale(b.width), Scale(b.height)) : Scaled(b).size();
        if (made == widget.size()) return {b.width, b.height};
    }
    return {UnscaleSize(widget.width()), UnscaleSize(widget.height())};
}

void AlignInside(TWinControl& parent, const QWidget& widget) {
    const auto [width, height] = ClientSize(parent, widget);
    Common::AlignChildren(parent, width, height);
}

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (Common::CloseRequested())
            event->accept();
        else
            event->ignore();  // a handler (a fill) is running; the window closes when it returns
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        AlignInside(form_, *this);
    }

private:
    TForm& form_;
};

class PanelWidget : public QFrame {
public:
    PanelWidget(TPanel& panel, QWidget* parent) : QFrame(parent), panel_(panel) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption) {
        caption_ = caption;
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        AlignInside(panel_, *this);
    }
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (caption_.isEmpty()) return;
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, caption_);
    }

private:
    TPanel& panel_;
    QString caption_;
};

// Takes any text, so that letters or an empty box can stand in it; its value is read from the text when needed.
class SpinWidget : public QAbstractSpinBox {
public:
    SpinWidget(TSpinEdit& spin, QWidget* parent) : QAbstractSpinBox(parent), spin_(spin) {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        setKeyboardTracking(true);
    }
    QLineEdit* Editor() const { return lineEdit(); }
    void stepBy(int steps) override {
        spin_.StepBy(steps);
        lineEdit()->selectAll();
    }

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    void fixup(QString&) const override {}

private:
    TSpinEdit& spin_;
};

class DriveComboWidget : public QComboBox {
public:
    DriveComboWidget(TDriveComboBox& combo, QWidget* parent) : QComboBox(parent), combo_(combo) {
        connect(this, &QComboBox::activated, this, [this](int index) { Common::DrivePicked(combo_, index); });
    }
    void showPopup() override {
        // Mounts come and go: the list is read anew each time it opens.
        Common::LoadDrives(combo_);
        QComboBox::showPopup();
    }

private:
    TDriveComboBox& combo_;
};

// On Linux Qt names a combo box by its current entry and leaves what it is for to a label relation. A box that no
// label stands beside (the drive selector) is named by its accessible name instead; the entry stays its value and
// the selected item of its list.
class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return Box()->accessibleName();
        if (kind == QAccessible::Value) return Box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == Box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Box()->view()->isVisible();
        return state;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) Box()->showPopup();
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboFactory(const QString& className, QObject* object) {
    auto* box = className == QLatin1String("QComboBox") ? dynamic_cast<DriveComboWidget*>(object) : nullptr;
    return box != nullptr && !box->accessibleName().isEmpty() ? new NamedComboAccessible(box) : nullptr;
}

QWidget* WidgetOf(const TControl& control) { return Common::Native(control)->widget; }

QWidget* ParentWidget(const TControl& control) {
    return control.Parent() != nullptr ? WidgetOf(*control.Parent()) : nullptr;
}

QPlainTextEdit* MemoOf(const NativeControl& native) { return static_cast<QPlainTextEdit*>(native.widget); }

}  // namespace

// ---- Backend contract ----

namespace {

// Made from raw pixels: decoding an image file would load Qt's image-format plugins at every start.
QIcon ProgramIcon() {
    QIcon icon;
    const auto add = [&icon](const uint32_t* pixels, int size) {
        const QImage image(reinterpret_cast<const uchar*>(pixels), size, size, QImage::Format_ARGB32);
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    };
    add(ui::kIcon16, ui::kIcon16Size);
    add(ui::kIcon32, ui::kIcon32Size);
    add(ui::kIcon48, ui::kIcon48Size);
    return icon;
}

// What the toolkit tried to show the window on, for the line that says it found no desktop there.
std::string DisplayTried() {
    const auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    };
    const auto x = [&] {
        const std::string display = env("DISPLAY");
        return display.empty() ? std::string("DISPLAY is not set") : "X display " + display;
    };
    const auto wayland = [&] {
        const std::string display = env("WAYLAND_DISPLAY");
        return "Wayland display " + (display.empty() ? "wayland-0" : display);
    };
    const std::string platform = env("QT_QPA_PLATFORM");
    if (platform.empty()) {
        if (!env("WAYLAND_DISPLAY").empty()) return x() + ", " + wayland();
        return x();
    }
    std::string tried;
    for (const QByteArray& name : QByteArray::fromStdString(platform).split(';')) {
        const std::string one = name.split(':').front().toStdString();
        if (!tried.empty()) tried += ", ";
        if (one == "xcb")
            tried += x();
        else if (one.rfind("wayland", 0) == 0)
            tried += wayland();
        else
            tried += "platform " + one + " from QT_QPA_PLATFORM";
    }
    return tried;
}

// Hands what Qt said while it started to the handler that takes its messages again.
void ReplayStartMessages(QtState& state) {
    qInstallMessageHandler(state.startHandler);
    for (const HeldMessage& m : state.startMessages)
        qt_message_output(
            m.type, QMessageLogContext(m.file.constData(), m.line, m.function.constData(), m.category.constData()),
            m.text);
    state.startMessages.clear();
}

// Qt's own answer to a missing display is a list of its plugins, advice to reinstall the program and an
// abort. Its messages are held back while it starts; when it could start no platform (its fatal message
// names the platform plugin), one line says what is missing instead and the program ends with status 1.
// Otherwise they go where they would have gone.
void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtState& state = State();
    if (type == QtFatalMsg && text.contains("platform plugin", Qt::CaseInsensitive)) {
        std::fprintf(stderr,
                     "%s: this program needs a desktop session to show its window, and could not open one (%s).\n",
                     state.programName, DisplayTried().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (type != QtFatalMsg) {
        state.startMessages.push_back({type, context.category, context.file, context.function, context.line, text});
        return;
    }
    // Some other failure: everything as Qt would have said it, and its abort.
    ReplayStartMessages(state);
    qt_message_output(type, context, text);
}

// Qt's X11 connection calls exit() when the X server goes away (the session ended, a forwarded connection
// dropped), at any event pass, a fill's included. The exit handlers would then destroy our windows after
// Qt's own objects are gone, and crash. Ending the process here leaves the system to close the files, once the
// chunk the drive may be writing meanwhile is settled: the dummy file keeps every chunk written before.
void EndWhenToolkitExits() {
    if (!State().inEventLoop) return;
    plat::SettleFilesBeforeExit();
    std::fflush(nullptr);
    std::_Exit(1);
}

void StartToolkit(QtState& state) {
    state.startHandler = qInstallMessageHandler(HoldStartMessage);
    state.app = new QApplication(state.argc, state.argv);
    ReplayStartMessages(state);
    if (!state.exitHookSet) state.exitHookSet = std::atexit(EndWhenToolkitExits) == 0;
}

// Alt with a letter that no control takes as its access key (Alt+S while STOP is disabled, Alt+Q) must
// type nothing, as on Windows: in the spin box, "300" would become "300s", which reads as 0 chunks.
// Access keys never get here (Qt's shortcut map takes them first). Ctrl+Alt, which stands for AltGr on
// some layouts, and AltGr itself still type their characters.
class AltKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            if ((mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
                !key->text().isEmpty() && key->text().front().isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Where the form opens and at which dpi its layout is drawn (PlaceForm's rule), on the screen at its stored place: the
// layout at the toolkit's scale (QT_SCALE_FACTOR, the desktop's) unless the window so drawn would not fit that
// screen's work area. Qt measures in logical pixels, dpr screen pixels each; the rule is given screen pixels. The
// frame is what the platform window reports once made; a window manager's may be known only once it is shown.
void PlaceOnItsScreen(QWidget& form, const ControlRow& row) {
    QtState& state = State();
    QScreen* screen = QGuiApplication::screenAt(QPoint(row.bounds.left, row.bounds.top));
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        state.layoutDpi = state.screenDpi = 96;
        form.move(row.bounds.left, row.bounds.top);
        form.resize(row.clientWidth, row.clientHeight);
        return;
    }
    const qreal dpr = screen->devicePixelRatio();
    const QRect available = screen->availableGeometry();
    // Qt rounds the work area to whole logical pixels, which may take it half a screen pixel past the screen's edge:
    // rounded inwards here.
    const auto inner = [dpr](int start, int extent) {
        const int from = static_cast<int>(std::ceil(start * dpr));
        return std::pair{from, static_cast<int>(std::floor((start + extent) * dpr)) - from};
    };
    const auto [workLeft, workWidth] = inner(available.x(), available.width());
    const auto [workTop, workHeight] = inner(available.y(), available.height());
    const Rect work{workLeft, workTop, workWidth, workHeight};
    state.screenDpi = std::max(1, qRound(96 * dpr));
    form.winId();
    const QMargins margins = form.windowHandle() != nullptr ? form.windowHandle()->frameMargins() : QMargins();
    const int frameWidth = qCeil((margins.left() + margins.right()) * dpr);
    const int frameHeight = qCeil((margins.top() + margins.bottom()) * dpr);
    const FormPlacement placement = PlaceForm(row.bounds.left, row.bounds.top, row.clientWidth, row.clientHeight,
                                              state.screenDpi, frameWidth, frameHeight, work);
    state.layoutDpi = placement.dpi;
    const Rect& w = placement.window;
    // Back to logical pixels. Where dpr is not whole a logical pixel is no whole number of screen pixels: the window
    // is taken as the most screen pixels its logical size may come to, and its place rounded towards the work area.
    // move() places the frame's top-left corner, resize() sets the client area.
    const int width = std::min(Scale(row.clientWidth), available.width());
    const int height = std::min(Scale(row.clientHeight), available.height());
    const auto start = [dpr](int placed, int extent, int frame, int workStart, int workExtent) {
        const int room = workStart + workExtent - static_cast<int>(std::ceil(extent * dpr)) - frame;
        const int pixels = std::max(workStart, std::min(placed, room));
        return std::max(static_cast<int>(std::ceil(workStart / dpr)), static_cast<int>(std::floor(pixels / dpr)));
    };
    form.move(start(w.left, width, frameWidth, work.left, work.width),
              start(w.top, height, frameHeight, work.top, work.height));
    form.resize(width, height);
}

// A signal asked the program to end: the handler only wrote a byte; here, in the event loop, the window closes.
void WatchEndRequests(QtState& state) {
    const int fd = plat::EndRequestFd();
    if (fd < 0 || state.endRequests != nullptr) return;
    state.endRequests = new QSocketNotifier(fd, QSocketNotifier::Read, QApplication::instance());
    QObject::connect(state.endRequests, &QSocketNotifier::activated, state.endRequests, [fd] {
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        if (plat::EndRequested()) Common::EndRequested();
    });
}

}  // namespace

void Backend::InitToolkit() {
    QtState& state = State();
    if (QApplication::instance() == nullptr) StartToolkit(state);
    if (state.altKeyFilter == nullptr) {
        state.altKeyFilter = new AltKeyFilter(QApplication::instance());
        QApplication::instance()->installEventFilter(state.altKeyFilter);
    }
    QApplication::setApplicationName("korrimel");
    QApplication::setDesktopFileName("korrimel");
    // The layout is fixed pixel geometry; one style draws it the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setWindowIcon(ProgramIcon());
    QAccessible::installFactory(&NamedComboFactory);
    WatchEndRequests(state);
}

NativeControl* Backend::CreateNative(TControl& control, const ControlRow& row) {
    auto native = std::make_unique<NativeControl>();
    QWidget* parent = ParentWidget(control);
    const QString text = QString::fromUtf8(row.text != nullptr ? row.text : "");
    QWidget* widget = nullptr;
    switch (row.kind) {
        case ControlKind::Form: {
            auto* form = new FormWidget(static_cast<TForm&>(control));
            form->setWindowTitle(text);
            // The designer's button face.
            QPalette palette = form->palette();
            palette.setColor(QPalette::Window, QColor(240, 240, 240));
            form->setPalette(palette);
            form->setAutoFillBackground(true);
            PlaceOnItsScreen(*form, row);
            widget = form;
            break;
        }
        case ControlKind::Panel: {
            auto* panel = new PanelWidget(static_cast<TPanel&>(control), parent);
            panel->SetCaption(text);
            widget = panel;
            break;
        }
        case ControlKind::Memo: {
            auto* memo = new QPlainTextEdit(parent);
            memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            memo->setVerticalScrollBarPolicy(row.scrollBars == ScrollBars::Vertical ? Qt::ScrollBarAlwaysOn
                                                                                    : Qt::ScrollBarAsNeeded);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setUndoRedoEnabled(false);
            memo->setTabChangesFocus(true);  // Tab leaves the pane, as in the other controls
            if (!text.isEmpty()) {
                memo->setPlainText(text);
                native->memoHasLines = true;
            }
            widget = memo;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(text, parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            auto& owner = static_cast<TButton&>(control);
            QObject::connect(button, &QPushButton::clicked, button, [&owner] {
                if (owner.OnClick) Common::RunHandler(owner.OnClick);
            });
            widget = button;
            break;
        }
        case ControlKind::Edit:
            widget = new QLineEdit(text, parent);
            break;
        case ControlKind::SpinEdit: {
            auto* spin = new SpinWidget(static_cast<TSpinEdit&>(control), parent);
            spin->Editor()->setText(text.isEmpty() ? QStringLiteral("0") : text);
            widget = spin;
            break;
        }
        case ControlKind::DriveComboBox:
            widget = new DriveComboWidget(static_cast<TDriveComboBox&>(control), parent);
    }
    widget->setObjectName(QString::fromUtf8(row.name));
    if (row.kind != ControlKind::Form) widget->setGeometry(Scaled(row.bounds));
    // A form's: the client area asked for.
    native->bounds = row.kind == ControlKind::Form ? Rect{0, 0, row.clientWidth, row.clientHeight} : row.bounds;
    if (row.fontName != nullptr) widget->setFont(FontOf(row.fontName, row.fontHeight));
    if (auto* label = qobject_cast<QLabel*>(widget)) FitLabelText(*label);
    // Containers and labels never take the focus; every other tab stop takes it from Tab and from clicks.
    if (row.kind == ControlKind::Form || row.kind == ControlKind::Panel || row.kind == ControlKind::Label)
        widget->setFocusPolicy(Qt::NoFocus);
    else if (row.tabOrder >= 0)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->setEnabled(row.enabled);
    if (row.accessibleName != nullptr) widget->setAccessibleName(QString::fromUtf8(row.accessibleName));
    native->widget = widget;
    return native.release();
}

void Backend::FinishForm(TForm& form, const std::vector<ControlRow>& layout) {
    // A label's buddy takes its access key and, for screen readers, its text as the control's name.
    for (const auto& [label, target] : Common::LabelledControls(form, layout))
        if (auto* text = qobject_cast<QLabel*>(WidgetOf(*label))) text->setBuddy(WidgetOf(*target));
    const std::vector<TControl*> sequence = Common::TabSequence(form);
    for (std::size_t i = 1; i < sequence.size(); ++i)
        QWidget::setTabOrder(WidgetOf(*sequence[i - 1]), WidgetOf(*sequence[i]));
    QWidget* top = WidgetOf(form);
    AlignInside(form, *top);
}

void Backend::DestroyNative(NativeControl* native) {
    delete native->widget;
    delete native;
}

void Backend::ShowDriveItems(TDriveComboBox& combo) {
    auto* box = static_cast<QComboBox*>(WidgetOf(combo));
    const QSignalBlocker quiet(box);
    QStringList items;
    for (const std::string& item : Common::DriveItems(combo)) items << Q(item);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != items) {
        box->clear();
        box->addItems(items);
    }
    box->setCurrentIndex(Common::SelectedIndex(combo));
    // The list's selection follows the entry shown: a screen reader reads the drive there, the box having a name.
    box->view()->selectionModel()->select(box->model()->index(box->currentIndex(), 0),
                                          QItemSelectionModel::ClearAndSelect);
}

void Backend::EndApplication(TForm& form) {
    WidgetOf(form)->close();
    QCoreApplication::quit();
}

// ---- Controls ----

bool Backend::Enabled(const TControl& control) { return WidgetOf(control)->isEnabled(); }
void Backend::SetEnabled(TControl& control, bool enabled) { WidgetOf(control)->setEnabled(enabled); }
bool Backend::Visible(const TControl& control) { return WidgetOf(control)->isVisible(); }

Rect Backend::Bounds(const TControl& control) {
    const QWidget* w = WidgetOf(control);
    const QtState& state = State();
    if (control.Kind() != ControlKind::Form &&
        (state.layoutDpi != state.screenDpi || control.Kind() == ControlKind::Label))
        return Common::Native(control)->bounds;
    const QRect r = control.Kind() == ControlKind::Form ? w->frameGeometry() : w->geometry();
    return {Unscale(r.x()), Unscale(r.y()), Unscale(r.width()), Unscale(r.height())};
}

void Backend::SetBounds(TControl& control, const Rect& b) {
    QWidget* w = WidgetOf(control);
    if (control.Kind() == ControlKind::Form) {
        w->move(Scale(b.left), Scale(b.top));
        const QRect frame = w->frameGeometry(), inside = w->geometry();
        const int frameWidth = frame.width() - inside.width(), frameHeight = frame.height() - inside.height();
        Common::Native(control)->bounds = {0, 0, b.width - Unscale(frameWidth), b.height - Unscale(frameHeight)};
        w->resize(Scale(b.width) - frameWidth, Scale(b.height) - frameHeight);
    } else {
        Common::Native(control)->bounds = b;
        w->setGeometry(Scaled(b));
    }
}

std::string Backend::Text(const TControl& control) {
    QWidget* w = WidgetOf(control);
    switch (control.Kind()) {
        case ControlKind::Form:
            return S(w->windowTitle());
        case ControlKind::Panel:
            return S(static_cast<PanelWidget*>(w)->Caption());
        case ControlKind::Memo:
            return S(static_cast<QPlainTextEdit*>(w)->toPlainText());
        case ControlKind::Label:
            return S(static_cast<QLabel*>(w)->text());
        case ControlKind::Button:
            return S(static_cast<QPushButton*>(w)->text());
        case ControlKind::Edit:
            return S(static_cast<QLineEdit*>(w)->text());
        case ControlKind::SpinEdit:
            return S(static_cast<SpinWidget*>(w)->text());
        case ControlKind::DriveComboBox:
            return S(static_cast<QComboBox*>(w)->currentText());
    }
    return {};
}

void Backend::SetText(TControl& control, const std::string& text) {
    NativeControl& native = *Common::Native(control);
    QWidget* w = native.widget;
    const QString t = Q(text);
    switch (control.Kind()) {
        case ControlKind::Form:
            w->setWindowTitle(t);
            break;
        case ControlKind::Panel:
            static_cast<PanelWidget*>(w)->SetCaption(t);
            break;
        case ControlKind::Memo:
            static_cast<QPlainTextEdit*>(w)->setPlainText(t);
            native.memoHasLines = !t.isEmpty();
            break;
        case ControlKind::Label:
            static_cast<QLabel*>(w)->setText(t);
            break;
        case ControlKind::Button:
            static_cast<QPushButton*>(w)->setText(t);
            break;
        case ControlKind::Edit:
            static_cast<QLineEdit*>(w)->setText(t);
            break;
        case ControlKind::SpinEdit:
            static_cast<SpinWidget*>(w)->Editor()->setText(t);
            break;
        case ControlKind::DriveComboBox:
            break;  // the entries are the drives
    }
}

void Backend::SetFocus(TControl& control) { WidgetOf(control)->setFocus(Qt::OtherFocusReason); }

bool Backend::Focused(const TControl& control) {
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* w = WidgetOf(control);
    return focus != nullptr && (focus == w || w->isAncestorOf(focus));
}

void* Backend::NativeHandle(const TControl& control) { return WidgetOf(control); }

void Backend::PostClick(TButton& button) {
    // QAbstractButton::click() does nothing on a disabled button, as a real click would.
    QMetaObject::invokeMethod(static_cast<QPushButton*>(WidgetOf(button)), &QPushButton::click, Qt::QueuedConnection);
}

// ---- Memo lines ----

void Backend::AppendMemoLines(NativeControl& memo, const std::vector<std::string>& lines) {
    QPlainTextEdit* edit = MemoOf(memo);
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // One edit: the document is laid out once for all the lines.
    cursor.beginEditBlock();
    for (const std::string& line : lines) {
        if (memo.memoHasLines || !edit->document()->isEmpty()) cursor.insertBlock();
        cursor.insertText(Q(line));
        memo.memoHasLines = true;
    }
    cursor.endEditBlock();
    // The newest line stays in sight, as it does when the caret follows the added text.
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

void Backend::ClearMemo(NativeControl& memo) {
    MemoOf(memo)->clear();
    memo.memoHasLines = false;
}

int Backend::MemoLineCount(const NativeControl& memo) {
    const QTextDocument* document = MemoOf(memo)->document();
    if (!memo.memoHasLines && document->isEmpty()) return 0;
    return document->blockCount();
}

std::string Backend::MemoLine(const NativeControl& memo, int index) {
    if (index < 0 || index >= MemoLineCount(memo)) return {};
    return S(MemoOf(memo)->document()->findBlockByNumber(index).text());
}

std::vector<std::string> Backend::MemoLines(const NativeControl& memo) {
    std::vector<std::string> lines;
    const int count = MemoLineCount(memo);
    lines.reserve(static_cast<std::size_t>(count));
    const QTextDocument* document = MemoOf(memo)->document();
    for (QTextBlock block = document->begin(); block.isValid() && static_cast<int>(lines.size()) < count;
         block = block.next())
        lines.push_back(S(block.text()));
    return lines;
}

// ---- Form, screen, application ----

bool Backend::ShowForm(TForm& form) {
    QWidget* w = WidgetOf(form);
    const bool hidden = !w->isVisible();
    w->show();
    return hidden;
}

Rect Backend::ClientRect(const TForm& form) {
    const QWidget* w = WidgetOf(form);
    const auto [width, height] = ClientSize(form, *w);
    return {0, 0, width, height};
}

void Backend::CloseForm(TForm& form) { WidgetOf(form)->close(); }

void Backend::ShowCursor(TCursor cursor) {
    QtState& state = State();
    if (cursor == crHourGlass && !state.overrideCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state.overrideCursor = true;
    } else if (cursor == crDefault && state.overrideCursor) {
        QApplication::restoreOverrideCursor();
        state.overrideCursor = false;
    }
}

void Backend::RunEventLoop() {
    State().inEventLoop = true;
    QApplication::exec();
    State().inEventLoop = false;
}

void Backend::ReleaseToolkit() {
    QtState& state = State();
    delete state.app;
    state.app = nullptr;
}

void Backend::HandleWaitingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::uint32_t Backend::TickMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace widgets
