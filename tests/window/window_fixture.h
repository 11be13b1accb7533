// A freshly built main window per test, a temporary folder for the dummy file, and a hook into the fill's event pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/dummy_file_filler.h"
#include "platform/drives.h"
#include "platform/message_pump.h"
#include "tests/machine_facts.h"
#include "tests/private_mounts.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Where allowed, mounts that other programs make or remove meanwhile stay out of this test's drive list.
        UsePrivateMounts();
        widgets::Application.Initialize();
        ASSERT_TRUE(CreateFormWhileTheDrivesStayPut()) << "the drive list changed every time the window was built";
        // A fresh folder of our own; create_directory fails on a name that is taken, so no other run shares it.
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() / ("korrimel-window-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) folder = candidate;
        }
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override {
        widgets::Application.DestroyForms();
        widgets::Application.Initialize();  // the plain event pass again
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The drive selector reads the drive list when the window is built. drivesAtCreate and currentAtCreate
    // are what the list and the current drive were then, read before and after the build; where they changed
    // meanwhile (a mount came or went elsewhere) the window is built again.
    bool CreateFormWhileTheDrivesStayPut() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            drivesAtCreate = plat::ListDrives();
            currentAtCreate = plat::CurrentDrive();
            widgets::Application.CreateForm(form);
            if (SameDrives(drivesAtCreate, plat::ListDrives()) && currentAtCreate == plat::CurrentDrive()) return true;
            widgets::Application.DestroyForms();
            widgets::Application.Initialize();
            form = nullptr;
        }
        return false;
    }

    // The window as the user first sees it, with the dummy file pointed into the temporary folder.
    void ShowWithFileInFolder() {
        form->Show();
        form->Edit2->SetText(DummyFile());
    }
    std::string DummyFile() const { return (folder / "X.BIN").string(); }
    std::uintmax_t DummySize() const { return std::filesystem::file_size(folder / "X.BIN"); }

    // Runs `during(pass)` at every event pass of a fill (pass 1 follows the first chunk), before the pass itself.
    // chunkPasses counts the passes that found the dummy file grown: the flush that ends a fill may run
    // passes too, with no new chunk.
    void DuringFill(std::function<void(int pass)> during) {
        plat::SetMessagePump([this, during = std::move(during)] {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(folder / "X.BIN", ec);
            if (!ec && size != sizeAtPass) ++chunkPasses;
            if (!ec) sizeAtPass = size;
            during(++passes);
            widgets::Application.ProcessMessages();
        });
    }

    bool Idle() const {
        return form->B_Fill->Enabled() && !form->B_STOP->Enabled() && widgets::Screen.Cursor() == widgets::crDefault &&
               !FillRunning;
    }

    TMainForm* form = nullptr;
    std::vector<plat::DriveEntry> drivesAtCreate;
    char currentAtCreate = 0;
    std::filesystem::path folder;
    int passes = 0;
    int chunkPasses = 0;
    std::uintmax_t sizeAtPass = 0;
};
