/*
 * Sends text to appLogger at info level with a fixed source record that is built once.
 */
#include "Utility/Logger/Log.h"

#include "Utility/Logger/LoggerManager.h"

void Log::write(const std::string& text) {
    static const LogSource source{"LoggerManager", "write(_:)", 72};
    appLogger().log(LogLevel::info, "App logs: " + text, source);
}

void Log::print(const std::string& line) {
    write("");
    write(line);
    write("\n");
}
