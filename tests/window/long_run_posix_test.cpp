// Long runs on Linux: a thousand reports without growing memory.
#include <malloc.h>

#include <filesystem>
#include <string>

#include "tests/fake_disk.h"
#include "window_fixture.h"

namespace {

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

}  // namespace
