#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// The connection log as a support ticket carries it: the end of the file that
// the stored "kLogs" location names, at most maximumSize bytes and starting at
// a whole line. Only a regular file (not a link) inside the app's data folder
// is read; anything else gives "". The read can be slow; run it off the main
// loop.
class LogAttachment {
public:
    static constexpr std::size_t maximumSize = 256 * 1024;

    static std::string read(const std::string& storedURL, const std::filesystem::path& dataRoot,
                            std::size_t limit = maximumSize);
};
