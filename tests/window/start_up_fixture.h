// The program as main() starts it (StartUp), with its window shown and the dummy file pointed into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/disk_queries.h"
#include "platform/message_pump.h"
#include "tests/private_mounts.h"
#include "tests/swapped_calls.h"
#include "tests/temp_folder.h"
#include "ui/main_form.h"
#include "ui/start_up.h"
#include "ui/widgets/widgets.h"

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateMounts();
        folder_ = NewTempFolder("korrimel-start-");
        ASSERT_FALSE(folder_.empty());
        // As a process starts: no event pass for long work, the 64-bit query not looked up yet.
        pump_->eventPass = nullptr;
        disk_->getDiskFreeSpaceExA = nullptr;
        StartUp();
        ASSERT_NE(MainForm, nullptr);
        MainForm->Show();
        MainForm->Edit2->SetText(DummyFile());
    }
    void TearDown() override {
        widgets::Application.DestroyForms();
        MainForm = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string DummyFile() const { return (folder_ / "X.BIN").string(); }
    std::uintmax_t DummySize() const {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(folder_ / "X.BIN", ec);
        return ec ? 0 : size;
    }
    std::string LastLine() const {
        const auto lines = MainForm->Memo1->Lines().ToVector();
        return lines.empty() ? std::string() : lines.back();
    }

    SwappedCalls<plat::PumpCalls> pump_{plat::Pump()};
    SwappedCalls<plat::DiskQueries> disk_{plat::Disk()};
    std::filesystem::path folder_;
};
