/*
 * Routes printed lines either to stdout or, while a capture is on, into an in-memory list. Both
 * paths run under one mutex, so lines printed from several threads never interleave.
 */
#include "foundation/StandardOutput.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace {
std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<std::vector<std::string>>& capture() {
    static std::optional<std::vector<std::string>> lines;
    return lines;
}
}  // namespace

namespace StandardOutput {

void print(const std::string& line) {
    std::lock_guard lock(outputMutex());
    // An engaged optional means a capture is on; a captured line is kept without the newline
    // stdout would get.
    if (auto& lines = capture()) {
        lines->push_back(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void beginCapture() {
    std::lock_guard lock(outputMutex());
    capture().emplace();
}

std::vector<std::string> endCapture() {
    std::lock_guard lock(outputMutex());
    auto& lines = capture();
    // Ending when no capture is on returns an empty list.
    std::vector<std::string> out = lines ? std::move(*lines) : std::vector<std::string>{};
    lines.reset();
    return out;
}

std::vector<std::string> captured() {
    std::lock_guard lock(outputMutex());
    const auto& lines = capture();
    return lines ? *lines : std::vector<std::string>{};
}

}  // namespace StandardOutput
