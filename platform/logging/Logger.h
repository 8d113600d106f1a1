#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

// Where an entry was written from, as the entry shows it.
struct LogSource {
    std::string file;      // a path or a bare name; shown without folder and extension
    std::string function;
    int line = 0;
};

enum class LogLevel { verbose, debug, info, warning, error };

const char* logLevelName(LogLevel level);

// A logger with file outputs. It has none until one is added; an entry written
// while it has none is dropped. Every output receives every entry, as one line:
//   HH:mm:ss.SSS LEVEL File.function:line - text
// in local time on the run loop's clock, without colour codes, appended to the
// file (created when missing), never rotated. Safe from any thread; entries are
// written in the order they arrive.
class Logger {
public:
    explicit Logger(std::string name);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // False when the file cannot be opened for appending.
    bool addFileOutput(const std::filesystem::path& file);
    std::size_t outputCount() const;

    void log(LogLevel level, const std::string& text, const LogSource& source);

    // The line an entry becomes, without its line terminator.
    static std::string formatLine(double secondsSince1970, LogLevel level, const std::string& text,
                                  const LogSource& source);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<spdlog::logger> logger_;
};
