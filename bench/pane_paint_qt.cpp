// The pane's paint events under Qt: its text area (the viewport) and its scroll bar.
#include <QEvent>
#include <QList>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSize>

#include "bench/pane_paint.h"

namespace bench {

// Filters the paint events of the memo's viewport and vertical scroll bar, noting the widget's
// size as each arrives, so that Painted can look for the present sizes.
struct PanePaintWatch::Watch : QObject {
    QWidget* text = nullptr;
    QWidget* bar = nullptr;
    QList<QSize> textSizes, barSizes;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            (widget == text ? textSizes : barSizes).append(widget->size());
        }
        // False passes the event on, so the widget still paints.
        return false;
    }
};

PanePaintWatch::PanePaintWatch(widgets::TMemo& memo) : watch_(new Watch) {
    auto* edit = static_cast<QPlainTextEdit*>(memo.NativeHandle());
    watch_->text = edit->viewport();
    watch_->bar = edit->verticalScrollBar();
    watch_->text->installEventFilter(watch_.get());
    watch_->bar->installEventFilter(watch_.get());
}

// Defined here, where Watch is complete, as unique_ptr needs; Qt drops a destroyed filter from the
// widgets it watched.
PanePaintWatch::~PanePaintWatch() = default;

void PanePaintWatch::Reset() {
    watch_->textSizes.clear();
    watch_->barSizes.clear();
}

bool PanePaintWatch::Painted() const {
    // With only 300x200 noted for the text, a resize to 400x200 gives false until a paint at that
    // size.
    return watch_->textSizes.contains(watch_->text->size()) && watch_->barSizes.contains(watch_->bar->size());
}

}  // namespace bench
