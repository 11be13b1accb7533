// The signals that end a session (SIGTERM, SIGHUP, SIGINT) against the window: the user's close, a fill stopping
// after its chunk, and a second signal ending the program at once.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_posix.h"
#include "window_fixture.h"

namespace {

constexpr std::uintmax_t kChunk = 1048576;  // the design's chunk, not the code's

struct EndSignal {
    const char* name;
    int number;
};
constexpr EndSignal kEndSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

void PrintTo(const EndSignal& s, std::ostream* os) { *os << s.name; }

class SessionEndTest : public WindowTest, public ::testing::WithParamInterface<EndSignal> {
protected:
    void SetUp() override {
        // As the program starts when nothing ignores them (a test runner started in the background may have),
        // once: PrepareProcess sets the handlers up once for the process.
        static const bool prepared = [] {
            for (const EndSignal& s : kEndSignals) ::signal(s.number, SIG_DFL);
            plat::PrepareProcess();
            return true;
        }();
        ASSERT_TRUE(prepared);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        plat::ForgetEndRequest();
    }
};

// Catches a signal that kills the program mid-chunk or lets the fill run on: the fill stops after the chunk it was
// writing, flushes and closes the file ("... stopped"), and the window closes as from its close box.
TEST_P(SessionEndTest, DuringAFillStopsAfterTheChunkAndCloses) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(50);
    // Counted in chunks, and raised once: a second signal would end the test's process.
    bool raised = false;
    DuringFill([&](int) {
        if (chunkPasses_ == 5 && !raised) ::raise(GetParam().number);
        raised = raised || chunkPasses_ == 5;
    });
    form_->B_Fill->Click();
    EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... stopped");
    EXPECT_EQ(DummySize(), 5 * kChunk);
    EXPECT_FALSE(form_->Visible());
    EXPECT_TRUE(widgets::Application.Terminated());
}

// Catches a signal that the idle window ignores, or that kills it instead of closing it: the event loop wakes
// and the window closes.
TEST_P(SessionEndTest, WhenIdleClosesTheWindow) {
    form_->Show();
    ::raise(GetParam().number);
    for (int pass = 0; pass < 100 && form_->Visible(); ++pass) widgets::Application.ProcessMessages();
    EXPECT_FALSE(form_->Visible());
    EXPECT_TRUE(widgets::Application.Terminated());
}

// Catches a second signal that waits for the first one's stop and flush: it ends the program at once, as the
// signal does by default.
TEST_P(SessionEndTest, SecondSignalEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int second = GetParam().number == SIGTERM ? SIGHUP : SIGTERM;
    // The child runs the whole test again, SetUp included, and is killed before its TearDown: its temporary folder
    // goes inside this one, which this test's TearDown removes.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string tmpdirBefore = tmpdir != nullptr ? tmpdir : "";
    ::setenv("TMPDIR", folder_.c_str(), 1);
    EXPECT_EXIT(
        {
            ShowWithFileInFolder();
            form_->SpinEdit1->SetValue(50);
            DuringFill([&](int pass) {
                if (pass != 3) return;
                ::raise(GetParam().number);
                ::raise(second);
            });
            form_->B_Fill->Click();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(second), "");
    if (tmpdir != nullptr)
        ::setenv("TMPDIR", tmpdirBefore.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndTest, ::testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
