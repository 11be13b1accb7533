// The memo's QPlainTextEdit, Qt's override cursor, and the window's focus widget.
#include <QApplication>
#include <QCursor>
#include <QPlainTextEdit>

#include <thread>
#include <utility>

#include "tests/window/toolkit_view.h"

namespace {
QWidget* W(const widgets::TControl& control) { return static_cast<QWidget*>(control.NativeHandle()); }
}  // namespace

std::string ShownText(const widgets::TMemo& memo) {
    return static_cast<QPlainTextEdit*>(memo.NativeHandle())->toPlainText().toStdString();
}

bool HourglassShownOver(const widgets::TControl&) {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

bool HasTheFormsFocus(const widgets::TForm& form, const widgets::TControl& control) {
    const QWidget* focus = W(form)->focusWidget();
    return focus != nullptr && (focus == W(control) || W(control)->isAncestorOf(focus));
}

void SlowDownInsertions(widgets::TMemo& memo, std::chrono::milliseconds each, std::function<void()> inserted) {
    auto* edit = static_cast<QPlainTextEdit*>(memo.NativeHandle());
    // Once for each insertion: the layer puts all its lines in as one edit.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [each, inserted = std::move(inserted)] {
        inserted();
        std::this_thread::sleep_for(each);
    });
}
