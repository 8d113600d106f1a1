#include "logging/Logger.h"

#include <cmath>
#include <ctime>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "foundation/Date.h"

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

Logger::Logger(std::string name) : logger_(std::make_shared<spdlog::logger>(std::move(name))) {
    logger_->set_level(spdlog::level::trace);
    // A line is read back by the log sharing right after it is written.
    logger_->flush_on(spdlog::level::trace);
}

Logger::~Logger() = default;

bool Logger::addFileOutput(const std::filesystem::path& file) {
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
        // The line is formatted here, on the run loop's clock, not by the sink.
        sink->set_pattern("%v");
        std::lock_guard lock(mutex_);
        logger_->sinks().push_back(std::move(sink));
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

std::size_t Logger::outputCount() const {
    std::lock_guard lock(mutex_);
    return logger_->sinks().size();
}

void Logger::log(LogLevel level, const std::string& text, const LogSource& source) {
    std::lock_guard lock(mutex_);
    if (logger_->sinks().empty()) return;
    auto line = formatLine(Date::now().secondsSince1970, level, text, source);
    try {
        logger_->log(spdlog::level::info, "{}", line);
    } catch (const spdlog::spdlog_ex&) {
        // A full disk must not take the app down; the entry is lost.
    }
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
