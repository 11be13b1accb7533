// The bound on a drive's answers, on every system: how it follows the drive, and how STOP and a closing window end a
// wait on a drive that has stopped answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/drive_questions.h"
#include "platform/message_pump.h"
#include "tests/swapped_calls.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Each test asks drives of its own name, with a base bound short enough that late answers cost a test little time.
class DriveBound : public ::testing::Test {
protected:
    void SetUp() override { plat::SetBaseDriveBound(kBase); }
    void TearDown() override {
        // Whatever a test left out returns before the next one asks.
        for (const std::string& drive : asked_)
            for (int i = 0; i < 500 && plat::DriveStillAsked(drive); ++i)
                std::this_thread::sleep_for(milliseconds(10));
        plat::SetBaseDriveBound(plat::kDriveAnswerLimit);
    }
    std::string Drive(const std::string& name) {
        asked_.push_back("/bound-test/" + name);
        return asked_.back();
    }
    // Asks `drive` a question that takes `takes`; waits for it to have returned, in time or not.
    static bool AskTaking(const std::string& drive, milliseconds takes) {
        const bool answered = plat::AskDrive(drive, [takes] { std::this_thread::sleep_for(takes); });
        for (int i = 0; i < 500 && plat::DriveStillAsked(drive); ++i) std::this_thread::sleep_for(milliseconds(10));
        return answered;
    }

    static constexpr milliseconds kBase{100};
    SwappedCalls<plat::PumpCalls> pump_{plat::Pump()};
    std::vector<std::string> asked_;
};

// Catches a bound that, once learned from one slow answer (a share that stalled and came back), stays for ever and
// grows with each stall: every later action on a dead share then waits longer before it says so.
TEST_F(DriveBound, FollowsTheDrivesLastAnswersBackToTheBase) {
    const std::string drive = Drive("decays");
    EXPECT_FALSE(AskTaking(drive, milliseconds(400)));  // given up on after the base bound, answered late
    EXPECT_GT(plat::DriveAnswerBound(drive), milliseconds(400));
    for (int answer = 1; answer <= 4; ++answer) EXPECT_TRUE(AskTaking(drive, milliseconds(0))) << answer;
    EXPECT_EQ(plat::DriveAnswerBound(drive), kBase);
}

struct StopCase {
    const char* name;
    bool askedBeforeTheWait;  // the stop was asked for before the wait began (the take-back after STOP)
    milliseconds atLeast;     // the wait's bound of its own (a whole file's flush)
    milliseconds driveTakes;  // how long the question takes
    bool answered;            // whether the wait sees it answered
    friend std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.name; }
};

// A stop ends the wait under way and every later one soon, whatever the bound, unless the wait has a long bound of its
// own: what a fill does after STOP is waited for only as long as the drive lately takes, its flush as usual.
const StopCase kStopCases[] = {
    {"StopDuringTheWaitGivesUpOnAStuckDrive", false, milliseconds(0), milliseconds(2000), false},
    {"StopDuringTheWaitLetsAQuickAnswerIn", false, milliseconds(0), milliseconds(150), true},
    {"StopBeforeTheWaitGivesUpOnAStuckDrive", true, milliseconds(0), milliseconds(2000), false},
    {"WaitWithABoundOfItsOwnKeepsIt", true, milliseconds(1500), milliseconds(1200), true},
};

class DriveStop : public DriveBound, public ::testing::WithParamInterface<StopCase> {};

// Catches STOP or a closing window that waits for a drive that no longer answers until its bound runs out: after a
// few slow answers that bound is many seconds (and at most half a minute), and the window, though live, does not go.
TEST_P(DriveStop, EndsAWaitOnAStuckDriveWhateverItsBound) {
    const StopCase& c = GetParam();
    const std::string drive = Drive(c.name);
    // The drive has been seen to take 0.8 s: it is waited for 1.45 s from now on.
    EXPECT_FALSE(AskTaking(drive, milliseconds(800)));
    ASSERT_GT(plat::DriveAnswerBound(drive), milliseconds(1400));
    // Answered once quickly, so that its quickest answer is no guide to a slow one.
    EXPECT_TRUE(AskTaking(drive, milliseconds(0)));

    bool stop = c.askedBeforeTheWait;
    pump_->stopWanted = [&stop] { return stop; };
    const Clock::time_point start = Clock::now();
    pump_->eventPass = [&] {
        if (Clock::now() - start > milliseconds(100)) stop = true;
    };
    const bool answered =
        plat::AskDrive(drive, [takes = c.driveTakes] { std::this_thread::sleep_for(takes); }, c.atLeast);
    const auto took = Clock::now() - start;
    EXPECT_EQ(answered, c.answered);
    if (!c.answered) {
        EXPECT_LT(took, milliseconds(1000)) << "the stop took effect after the bound";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DriveStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
