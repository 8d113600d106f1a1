#pragma once

#include <filesystem>
#include <string>

// Whole-file reads and writes for tests; a missing file reads as "".
std::string readText(const std::filesystem::path& file);
// Creates missing parent folders and replaces the file.
void writeText(const std::filesystem::path& file, const std::string& text);
