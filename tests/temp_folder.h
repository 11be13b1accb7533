// A fresh folder of a test's own in the system's temporary folder.
#pragma once

#include <filesystem>
#include <random>
#include <string>

// Named `prefix` and a random number; create_directory fails on a name that is taken, so no other run shares it.
// Empty when none could be made.
inline std::filesystem::path NewTempFolder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
    return {};
}
