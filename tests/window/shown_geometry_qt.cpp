// Where Qt shows the form and its widgets: their global geometry, and the available geometry of the form's screen.
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

#include "tests/window/shown_geometry.h"

namespace {
widgets::Rect RectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

ShownGeometry ReadShownGeometry(const widgets::TForm& form) {
    const auto* top = static_cast<const QWidget*>(form.NativeHandle());
    ShownGeometry shown;
    const QScreen* screen = top->screen();
    shown.workArea = RectOf(screen->availableGeometry());
    shown.unitDpi = shown.screenDpi = qRound(96 * screen->devicePixelRatio());
    shown.window = RectOf(top->frameGeometry());
    shown.client = RectOf(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    for (const QWidget* child : top->findChildren<QWidget*>()) {
        // Popups (the drive list) are windows of their own, shown only while open.
        if (child->isWindow() || !child->isVisible()) continue;
        shown.shown.emplace_back(
            child->metaObject()->className() + std::string(" ") + child->objectName().toStdString(),
            RectOf(QRect(child->mapToGlobal(QPoint(0, 0)), child->size())));
    }
    return shown;
}
