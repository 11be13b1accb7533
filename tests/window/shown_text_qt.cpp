// The text of the memo's QPlainTextEdit.
#include <QPlainTextEdit>

#include "tests/window/shown_text.h"

std::string ShownText(const widgets::TMemo& memo) {
    return static_cast<QPlainTextEdit*>(memo.NativeHandle())->toPlainText().toStdString();
}
