// The printed pane and its progress bar, drawn over itself with a carriage return: plain characters that every
// terminal and every Windows console shows alike.
#include "cli/printed_pane.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/process.h"
#include "platform/threads.h"

namespace cli {
namespace {

constexpr std::size_t kBarWidth = 30;
constexpr uint32_t kRedrawIntervalMs = 500;

// The filler's progress line, "20 MB ...": how many MB it has written.
std::optional<int64_t> ProgressOf(const std::string& line) {
    const std::string_view tail = " MB ...";
    if (line.size() <= tail.size() || !line.ends_with(tail)) return std::nullopt;
    int64_t mb = 0;
    const char* end = line.data() + line.size() - tail.size();
    const auto [at, error] = std::from_chars(line.data(), end, mb);
    if (error != std::errc() || at != end) return std::nullopt;
    return mb;
}

}  // namespace

PrintedPane::PrintedPane(int32_t megabytes, bool bar)
    : megabytes_(std::max<int32_t>(megabytes, 0)), bar_(bar && megabytes > 0) {
    start_ = lastDrawn_ = plat::TickNow();
}

PrintedPane::~PrintedPane() { Erase(); }

void PrintedPane::Add(const std::string& line) {
    Erase();
    plat::WriteStandard(plat::StandardStream::Output, line + "\n");
    last_ = line;
    if (const std::optional<int64_t> mb = ProgressOf(line)) done_ = *mb;
    // The fill's first line opens the bar, its last one ("... finished") closes it.
    if (!line.starts_with("... ")) Draw();
}

void PrintedPane::Redraw() {
    if (drawn_ > 0 && static_cast<uint32_t>(plat::TickNow() - lastDrawn_) >= kRedrawIntervalMs) Draw();
}

void PrintedPane::Draw() {
    if (!bar_) return;
    const uint32_t now = plat::TickNow();
    lastDrawn_ = now;
    const std::size_t filled = static_cast<std::size_t>(done_ * static_cast<int64_t>(kBarWidth) / megabytes_);
    const uint32_t seconds = static_cast<uint32_t>(now - start_) / 1000;
    std::string text = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                       std::to_string(done_) + " of " + std::to_string(megabytes_) + " MB, " + std::to_string(seconds) +
                       " s";
    // A shorter bar than the last one leaves nothing of it behind.
    const std::size_t width = text.size() - 1;
    if (width < drawn_) text += std::string(drawn_ - width, ' ');
    drawn_ = std::max(width, drawn_);
    plat::WriteStandard(plat::StandardStream::Error, text);
}

void PrintedPane::Erase() {
    if (drawn_ == 0) return;
    // Two columns more: the "^C" that a terminal echoes after the bar when Ctrl+C stops the fill.
    std::string blank(drawn_ + 4, ' ');
    blank.front() = blank.back() = '\r';
    plat::WriteStandard(plat::StandardStream::Error, blank);
    drawn_ = 0;
}

}  // namespace cli
