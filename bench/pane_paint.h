// Watches a memo's painting for the benchmark, past the widget layer: one implementation per toolkit.
#pragma once

#include <memory>

#include "ui/widgets/widgets.h"

namespace bench {

class PanePaintWatch {
public:
    explicit PanePaintWatch(widgets::TMemo& memo);
    ~PanePaintWatch();
    PanePaintWatch(const PanePaintWatch&) = delete;
    PanePaintWatch& operator=(const PanePaintWatch&) = delete;

    // Forgets the paints seen so far.
    void Reset();
    // Whether the pane's text area (and, where the toolkit paints it apart, its scroll bar) was painted at its
    // present size since the last Reset.
    bool Painted() const;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

}  // namespace bench
