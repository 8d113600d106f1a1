#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "logging/Logger.h"

// The process-wide logger of the app, created on first use. It has no output
// until the VPN connection adds a file output on the file stored under "kLogs".
Logger& appLogger();

// The whole text of the live log file (the "kLogs" location), with what the
// logger still had on its way; "" when no location can be formed from the
// stored text or it names no regular file (a link, a FIFO).
std::string logFileText();

// Empties the live log file (the "kLogs" location) in place, so what the next
// user sends with a support ticket holds nothing of the previous user. The
// file and the logger's output on it stay. Nothing when there is no such
// file, or it is no regular file inside the data root (a link is not followed).
void emptyLogFile();

// The absolute-string form of a file URL ("file://" and the percent-encoded
// path), as the log location is stored under "kLogs".
std::string logFileURL(const std::filesystem::path& path);
// The file a stored "kLogs" text names: a "file://" URL or an absolute path.
// None for anything else (the "0" stored when nothing is set, among them).
std::optional<std::filesystem::path> logFilePath(const std::string& storedURL);
