// The output pane of the command line: each line the filler adds goes to standard output at once, and its progress
// shows as a bar on standard error where that is a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "core/output_pane.h"

namespace cli {

class PrintedPane : public OutputPane {
public:
    // `megabytes`: the fill's size, the bar's end; `bar`: whether to draw one.
    PrintedPane(int32_t megabytes, bool bar);
    ~PrintedPane() override;
    PrintedPane(const PrintedPane&) = delete;
    PrintedPane& operator=(const PrintedPane&) = delete;

    // Nothing to clear: what has been printed stays.
    void Clear() override {}
    void Add(const std::string& line) override;

    // For the fill's event pass: draws the bar again where it has not been drawn for a while (the elapsed time
    // moves), so that a fill whose drive is slow shows that it goes on.
    void Redraw();

    // The line added last: how the fill ended.
    const std::string& LastLine() const { return last_; }

private:
    void Draw();
    void Erase();

    int32_t megabytes_;
    int64_t done_ = 0;  // MB written, as far as the progress lines tell
    bool bar_;
    std::size_t drawn_ = 0;  // the width of the bar on the terminal now, 0 when none shows
    uint32_t start_;         // plat::TickNow's milliseconds
    uint32_t lastDrawn_;
    std::string last_;
};

}  // namespace cli
