/*
 * Reads and writes whole text files, and waits until a file holds a given text.
 */
#include "support/TextFiles.h"

#include <fstream>
#include <sstream>

#include "support/RetryOnChanges.h"

std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

bool waitForText(const std::filesystem::path& file, const std::string& text, double seconds) {
    // The parent folder is watched, so creating the file or renaming it in wakes an early reread;
    // appends are seen at the 20 ms retries.
    return retryOnChanges(file.parent_path(), seconds, [&] { return readText(file).find(text) != std::string::npos; });
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << text;
}
