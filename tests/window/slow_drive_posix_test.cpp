// The window on a drive whose every call takes its time (a FUSE view of a folder whose server answers late, as a
// busy share server does): it answers all through a fill, a report, the drive list and STOP.
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/disk_queries.h"
#include "platform/drive_questions.h"
#include "platform/drives.h"
#include "window_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Debian's python modules belong to the system's interpreter, whichever python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

class SlowDriveTest : public WindowTest {
protected:
    // The drive is mounted before the window is built, so that its drive list holds it.
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "mounting a FUSE drive needs root and /dev/fuse";
        if (std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-fusepy is not installed (tools/install-deps installs it)";
        if (!UsePrivateMounts()) GTEST_SKIP() << "no mount namespace of the test's own";
        // As the program's start-up does.
        plat::BindDiskQueries();
        own_ = NewTempFolder("korrimel-slow-drive-");
        ASSERT_FALSE(own_.empty());
        fs::create_directories(own_ / "share");
        fs::create_directories(own_ / "files");
        Mount();
        WindowTest::SetUp();
    }
    void TearDown() override {
        plat::SetBaseDriveBound(plat::kDriveAnswerLimit);
        WindowTest::TearDown();
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        ::umount2((own_ / "share").c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(own_, ignored);
    }

    // statfs answers after 3 s, a write of 128 KB after 50 ms, every other call after 0.5 s.
    void Mount() {
        const std::string script = std::string(KORRIMEL_TESTS_WINDOW_DIR) + "/slow_fuse.py";
        const std::string share = (own_ / "share").string(), files = (own_ / "files").string();
        std::vector<std::string> args = {kPython, script, share, files, "3", "0.5", "0.05"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&server_, kPython, nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < 200 && !Mounted(share); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Mounted(share)) << "the FUSE server did not mount " << share;
    }
    static bool Mounted(const std::string& at) {
        for (const plat::DriveEntry& drive : plat::ListDrives())
            if (drive.location == at) return true;
        return false;
    }
    char LetterOf(const std::string& at) const {
        for (const plat::DriveEntry& drive : plat::ListDrives())
            if (drive.location == at) return drive.letter;
        return 0;
    }

    fs::path own_;
    pid_t server_ = 0;
};

// Catches a call on the drive made on the window's thread (the filesystem's kind asked when the file opens, a
// flush, a take-back at the end): the window then stands still for as long as the drive takes, and STOP, repaints
// and closing the window wait with it. And a report during the fill that says the slow drive failed.
TEST_F(SlowDriveTest, WindowAnswersThroughAFillAReportTheDriveListAndStop) {
    // Waited for long enough that the slow calls are answered rather than given up on.
    plat::SetBaseDriveBound(std::chrono::seconds(20));
    ShowWithFileInFolder();
    const std::string share = (own_ / "share").string();
    const char letter = LetterOf(share);
    ASSERT_NE(letter, 0) << "the FUSE drive has no letter";
    // Picked as the user picks it: the report and the fill are both for it.
    form_->DriveComboBox1->SetDrive(letter);
    ASSERT_EQ(form_->Edit2->Text(), std::string(1, letter) + ":\\X.BIN");
    form_->SpinEdit1->SetValue(1000);

    const fs::path written = own_ / "files" / "X.BIN";
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    bool tested = false, listed = false, stopped = false;
    int passesSinceTheFirstChunk = 0;
    pump_->eventPass = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        std::error_code ec;
        const auto size = fs::file_size(written, ec);
        const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
        const bool reported = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("MAXIMUM SIZE", 0) == 0 || line.rfind("ERROR checking", 0) == 0;
        });
        // Some passes after the first chunk, inside the wait for the next one.
        if (!ec && size >= 1048576 && ++passesSinceTheFirstChunk == 5) {
            tested = true;
            form_->Button2->PostClick();
        } else if (reported && !listed) {
            // What opening the list does: the drives read anew.
            listed = true;
            (void)plat::ListDrives(letter);
        } else if (reported && !stopped) {
            stopped = true;
            form_->B_STOP->PostClick();
        }
        widgets::Application.ProcessMessages();
        last = Clock::now();
    };
    form_->B_Fill->Click();

    const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "... stopped");
    EXPECT_TRUE(tested && listed && stopped);
    // The report asked in the middle of the fill waited for the slow drive behind the fill's chunks, rather than say
    // the drive failed.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("MAXIMUM SIZE", 0) == 0; }),
              lines.end());
    EXPECT_LT(longest, std::chrono::milliseconds(300))
        << "the window stood still for "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_TRUE(Idle());
}

}  // namespace
