#pragma once

#include <filesystem>
#include <random>
#include <string>

// A new folder under the system's temporary folder, named prefix and a random number.
inline std::filesystem::path scratchFolder(const std::string& prefix) {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
}
