#pragma once

#include <filesystem>
#include <string>

// Whole-file reads and writes for tests; a missing file reads as "".
std::string readText(const std::filesystem::path& file);
// Until another process has written text into file, or seconds of real
// time pass; whether it has.
bool waitForText(const std::filesystem::path& file, const std::string& text, double seconds);
// Creates missing parent folders and replaces the file.
void writeText(const std::filesystem::path& file, const std::string& text);
