#include "logging/Logger.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>

#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "foundation/Date.h"
#include "foundation/SharedLogFile.h"

namespace {
// Entries waiting for the writer; past this the oldest are dropped, never the logger's caller held.
constexpr std::size_t queueLength = 8192;
constexpr auto flushPatience = std::chrono::seconds(5);

// One file output: each entry is one write of the whole line, appended, so a
// line never mixes with another writer's, into the file the name has now,
// should another writer have cut it back. A write the disk refuses loses the entry.
class FileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit FileSink(SharedLogFile file) : file_(std::move(file)) {}

private:
    void sink_it_(const spdlog::details::log_msg& message) override {
        line_.assign(message.payload.data(), message.payload.size());
        line_ += '\n';
        file_.append(line_);
    }
    void flush_() override {}

    SharedLogFile file_;
    std::string line_;
};
}  // namespace

// The outputs, written one after the other for each entry on the writer's
// thread; a flush reaching them tells those waiting for it.
class Logger::Outputs final : public spdlog::sinks::dist_sink<std::mutex> {
public:
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return sinks().size();
    }
    std::uint64_t flushes() {
        std::lock_guard lock(flushMutex_);
        return flushes_;
    }
    void awaitFlushAfter(std::uint64_t seen) {
        std::unique_lock lock(flushMutex_);
        flushed_.wait_for(lock, flushPatience, [&] { return flushes_ > seen; });
    }

private:
    void flush_() override {
        dist_sink::flush_();
        {
            std::lock_guard lock(flushMutex_);
            ++flushes_;
        }
        flushed_.notify_all();
    }

    std::mutex flushMutex_;
    std::condition_variable flushed_;
    std::uint64_t flushes_ = 0;
};

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::verbose: return "VERBOSE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

Logger::Logger(std::string name) : name_(std::move(name)) {}

Logger::~Logger() = default;

bool Logger::addFileOutput(const std::filesystem::path& file) {
    SharedLogFile opened(file);
    if (!opened.isOpen()) return false;
    auto sink = std::make_shared<FileSink>(std::move(opened));
    std::lock_guard lock(mutex_);
    if (!logger_) {
        // The writer's thread starts with the first output: most processes never log to a file.
        outputs_ = std::make_shared<Outputs>();
        writer_ = std::make_shared<spdlog::details::thread_pool>(queueLength, 1);
        logger_ = std::make_shared<spdlog::async_logger>(name_, outputs_, writer_, spdlog::async_overflow_policy::overrun_oldest);
        logger_->set_level(spdlog::level::trace);
    }
    outputs_->add_sink(std::move(sink));
    return true;
}

std::size_t Logger::outputCount() const {
    std::lock_guard lock(mutex_);
    return outputs_ ? outputs_->count() : 0;
}

void Logger::log(LogLevel level, const std::string& text, const LogSource& source) {
    std::shared_ptr<spdlog::async_logger> logger;
    {
        std::lock_guard lock(mutex_);
        logger = logger_;
    }
    if (!logger) return;
    const auto line = formatLine(Date::now().secondsSince1970, level, text, source);
    logger->log(spdlog::level::info, spdlog::string_view_t(line));
}

void Logger::flush() {
    std::shared_ptr<spdlog::async_logger> logger;
    std::shared_ptr<Outputs> outputs;
    {
        std::lock_guard lock(mutex_);
        logger = logger_;
        outputs = outputs_;
    }
    if (!logger) return;
    const auto seen = outputs->flushes();
    logger->flush();
    outputs->awaitFlushAfter(seen);
}

std::string Logger::formatLine(double secondsSince1970, LogLevel level, const std::string& text,
                               const LogSource& source) {
    double whole = std::floor(secondsSince1970);
    auto seconds = static_cast<std::time_t>(whole);
    int millis = static_cast<int>((secondsSince1970 - whole) * 1000.0);
    if (millis > 999) millis = 999;
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, millis);

    auto name = std::filesystem::path(source.file).stem().string();
    std::string line;
    line.reserve(text.size() + name.size() + source.function.size() + 40);
    line += time;
    line += ' ';
    line += logLevelName(level);
    line += ' ';
    line += name;
    line += '.';
    line += source.function;
    line += ':';
    line += std::to_string(source.line);
    line += " - ";
    line += text;
    return line;
}
