// A temporary folder with X.BIN in it and a counted event pass, for the filler tests on every system.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/dummy_file_filler.h"
#include "lines_pane.h"
#include "platform/message_pump.h"
#include "tests/swapped_calls.h"
#include "tests/temp_folder.h"

namespace filler_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A chunk as the design fixes it, written out rather than taken from the code: a filler whose chunk is off fails.
inline constexpr uintmax_t kChunk = 1048576;

class Filler : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = NewTempFolder("korrimel-fill-");
        ASSERT_FALSE(dir_.empty());
        file_ = (dir_ / "X.BIN").string();
        AllocFillBuffer();
        FillRunning = true;
    }
    void TearDown() override {
        FillRunning = false;
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Counts the event passes; onPass runs in each, as a click handled there would. chunkPasses_ counts
    // those that found another whole chunk in the file before STOP: the flush that ends a fill may run passes too,
    // with no new chunk, and the drive may be writing the next chunk already (the pass after chunk k sees k or
    // k + 1). After STOP that chunk sent ahead may still land before it is taken off again, so it is not counted.
    void PumpRuns(std::function<void(int pass)> onPass) {
        passes_ = chunkPasses_ = 0;
        sizeAtStart_ = SizeNow();
        pump_->eventPass = [this, onPass] {
            if (FillRunning && SizeNow() >= sizeAtStart_ + (chunkPasses_ + 1) * kChunk) ++chunkPasses_;
            onPass(++passes_);
        };
    }
    uintmax_t SizeNow() const {
        std::error_code ec;
        const uintmax_t size = fs::file_size(file_, ec);
        return ec ? 0 : size;
    }

    Lines Fill(const std::string& name, int32_t count) {
        FillRunning = true;
        FillDummyFile(name, count, pane_);
        FillRunning = false;
        return pane_.lines;
    }

    static std::string Contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The event pass a test puts in, taken out again after it.
    SwappedCalls<plat::PumpCalls> pump_{plat::Pump()};
    fs::path dir_;
    std::string file_;
    LinesPane pane_;
    int passes_ = 0;
    int chunkPasses_ = 0;
    uintmax_t sizeAtStart_ = 0;
};

}  // namespace filler_test
