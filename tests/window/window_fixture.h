// A freshly built main window per test, a temporary folder for the dummy file, and a hook into the fill's event pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/dummy_file_filler.h"
#include "platform/drives.h"
#include "platform/message_pump.h"
#include "tests/machine_facts.h"
#include "tests/private_mounts.h"
#include "tests/swapped_calls.h"
#include "tests/temp_folder.h"
#include "tests/window/help_text.h"
#include "tests/window/toolkit_view.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Where allowed, mounts that other programs make or remove meanwhile stay out of this test's drive list.
        UsePrivateMounts();
        widgets::Application.Initialize();
        ASSERT_TRUE(CreateFormWhileTheDrivesStayPut()) << "the drive list changed every time the window was built";
        folder_ = NewTempFolder("korrimel-window-");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        widgets::Application.DestroyForms();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The drive selector reads the drive list when the window is built. drivesAtCreate_ and currentAtCreate_
    // are what the list and the current drive were then, read before and after the build; where they changed
    // meanwhile (a mount came or went elsewhere) the window is built again.
    bool CreateFormWhileTheDrivesStayPut() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            drivesAtCreate_ = plat::ListDrives();
            currentAtCreate_ = plat::CurrentDrive();
            widgets::Application.CreateForm(form_);
            if (SameDrives(drivesAtCreate_, plat::ListDrives()) && currentAtCreate_ == plat::CurrentDrive())
                return true;
            widgets::Application.DestroyForms();
            widgets::Application.Initialize();
            form_ = nullptr;
        }
        return false;
    }

    // The window as the user first sees it, with the dummy file pointed into the temporary folder.
    void ShowWithFileInFolder() {
        form_->Show();
        form_->Edit2->SetText(DummyFile());
    }
    std::string DummyFile() const { return (folder_ / "X.BIN").string(); }
    std::uintmax_t DummySize() const { return std::filesystem::file_size(folder_ / "X.BIN"); }

    // Runs `during(pass)` at every event pass of a fill (pass 1 follows the first chunk), before the pass itself.
    // chunkPasses_ counts the passes that found another whole chunk in the dummy file: the flush that ends a fill
    // may run passes too, with no new chunk, and the drive may be writing the next chunk already (the pass after
    // chunk k sees k or k + 1).
    void DuringFill(std::function<void(int pass)> during) {
        std::error_code ec;
        sizeAtStart_ = std::filesystem::file_size(folder_ / "X.BIN", ec);
        if (ec) sizeAtStart_ = 0;
        pump_->eventPass = [this, during = std::move(during)] {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(folder_ / "X.BIN", ec);
            if (!ec && size >= sizeAtStart_ + (chunkPasses_ + 1) * std::uintmax_t{1048576}) ++chunkPasses_;
            during(++passes_);
            widgets::Application.ProcessMessages();
        };
    }

    bool Idle() const {
        return form_->B_Fill->Enabled() && !form_->B_STOP->Enabled() && !HourglassShownOver(*form_->Memo1);
    }

    // The window's event pass, which Initialize puts in and DuringFill wraps; as before the test after it.
    SwappedCalls<plat::PumpCalls> pump_{plat::Pump()};
    TMainForm* form_ = nullptr;
    std::vector<plat::DriveEntry> drivesAtCreate_;
    char currentAtCreate_ = 0;
    std::filesystem::path folder_;
    int passes_ = 0;
    int chunkPasses_ = 0;
    std::uintmax_t sizeAtStart_ = 0;
};
