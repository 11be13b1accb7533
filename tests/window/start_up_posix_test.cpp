// Start-up on POSIX: the process prepared for a file-size limit (ulimit -f).
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "core/dummy_file_filler.h"
#include "tests/window/start_up_fixture.h"

namespace {

class StartUpPosixTest : public StartUpTest {
protected:
    void SetUp() override {
        // As a process usually starts, whatever the shell that ran the tests had set.
        ::signal(SIGXFSZ, SIG_DFL);
        StartUpTest::SetUp();
    }
};

// Catches a start-up that does not prepare the process: a write past a file-size limit would end the program
// (SIGXFSZ) in the middle of a fill instead of ending the fill in "... ERROR".
TEST_F(StartUpPosixTest, WriteBeyondAFileSizeLimitEndsTheFillNotTheProgram) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 2 * FillChunkSize + FillChunkSize / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    MainForm->SpinEdit1->SetValue(5);
    MainForm->B_Fill->Click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(LastLine(), "... ERROR");
    EXPECT_EQ(DummySize(), small.rlim_cur);
}

}  // namespace
