#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class async_logger;
namespace details {
class thread_pool;
}
}  // namespace spdlog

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
// file (created when missing), never rotated by the logger. Each file is a
// SharedLogFile: opened as DataFile opens files under the data root (no link,
// no FIFO or device), and followed when another writer cuts it back.
// Entries are formatted where they are logged and written, in the order they
// arrive, by a thread of the logger's own, which it starts with its first
// output: logging never waits for the disk, and entries are dropped rather
// than kept waiting when the disk cannot take them. Safe from any thread.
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
    // Returns once the entries logged before it are in the files (or a few
    // seconds have passed), for a reader of a file that comes next.
    void flush();

    // The line an entry becomes, without its line terminator.
    static std::string formatLine(double secondsSince1970, LogLevel level, const std::string& text,
                                  const LogSource& source);

private:
    class Outputs;

    std::string name_;
    mutable std::mutex mutex_;
    std::shared_ptr<Outputs> outputs_;
    std::shared_ptr<spdlog::details::thread_pool> writer_;
    std::shared_ptr<spdlog::async_logger> logger_;
};
