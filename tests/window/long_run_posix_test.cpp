// Long runs on Linux: a thousand reports without growing memory, and a real filesystem filling up mid-chunk.
#include <malloc.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/fake_disk.h"
#include "tests/small_tmpfs.h"
#include "window_fixture.h"

namespace {

constexpr std::uintmax_t kChunk = FillChunkSize;

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Catches a report that keeps something alive each time (old lines, layouts, strings).
TEST_F(WindowTest, ThousandReportsDoNotGrowTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    FakeDisk disk;
    FakeDisk::SetFreeBytes(5'000'000'000);
    form_->Show();
    for (int i = 0; i < 100; ++i) {
        form_->Button2->Click();
        widgets::Application.ProcessMessages();
    }
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 1000; ++i) {
        form_->Button2->Click();
        widgets::Application.ProcessMessages();
    }
    const std::size_t after = HeapInUse();
    EXPECT_EQ(form_->Memo1->Lines().Count(), 18);
    // Qt's caches come and go by some tens of KB; a leak of 256 bytes a report would show as 256 KB.
    EXPECT_LT(after, before + 256 * 1024) << "heap in use grew from " << before << " to " << after << " bytes";
}

// A small tmpfs of our own, mounted while the test runs (root only).
class SmallDiskWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // 12.5 MB: the thirteenth chunk only fits in part.
        disk_.emplace(folder_ / "disk", 12 * kChunk + kChunk / 2);
        if (!disk_->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << disk_->Why();
    }
    void TearDown() override {
        disk_.reset();
        WindowTest::TearDown();
    }

    std::optional<SmallTmpfs> disk_;
};

// Catches a full disk reported as success or leaving the window busy, and a file that does not hold what fitted.
TEST_F(SmallDiskWindow, FullDiskMidChunkThenIdleAndANewFillWorks) {
    form_->Show();
    const std::string file = (disk_->Path() / "X.BIN").string();
    form_->Edit2->SetText(file);
    form_->SpinEdit1->SetValue(20);
    const std::uintmax_t room = disk_->FreeBytes();
    form_->B_Fill->Click();
    const auto lines = form_->Memo1->Lines().ToVector();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Filling Dummy-File...", "10 MB ...", "... ERROR"}));
    EXPECT_EQ(std::filesystem::file_size(file), room);
    EXPECT_TRUE(Idle());

    std::filesystem::resize_file(file, 4 * kChunk);
    form_->SpinEdit1->SetValue(3);
    form_->B_Fill->Click();
    EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... finished");
    EXPECT_EQ(std::filesystem::file_size(file), 7 * kChunk);
    EXPECT_TRUE(Idle());
}

}  // namespace
