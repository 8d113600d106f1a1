/*
 * Converts the app logger's file location between the URL text kept in the settings and a
 * filesystem path, and reads or empties that file. Both file operations flush the logger first, so
 * entries still pending are in the file before it is read or cut.
 */
#include "Utility/Logger/LoggerManager.h"

#include <fcntl.h>

#include <cctype>

#include "Storage/UserDefaultsHelper.h"
#include "foundation/DataFile.h"

namespace {
// Returns the value of one hex digit in either case. Any other character gives -1, which makes the
// caller refuse the whole text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A '%' needs two more characters. For "%4" (size 2) at i = 0, the test 2 >= 2 refuses the
        // text instead of reading past its end.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the '/' byte, and i then skips both digits.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}
}  // namespace

Logger& appLogger() {
    static Logger logger("appLogger");
    return logger;
}

std::string logFileURL(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        // Only these characters pass unchanged. Every other byte is written as '%' plus its high
        // and low nibble, so a space (0x20) becomes "%20".
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::optional<std::filesystem::path> logFilePath(const std::string& storedURL) {
    static const std::string scheme = "file://";
    if (storedURL.rfind(scheme, 0) == 0) {
        auto rest = storedURL.substr(scheme.size());
        // "file://localhost/path" and "file:///path" both name /path.
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        if (rest.empty() || rest.front() != '/') return std::nullopt;
        auto path = percentDecoded(rest);
        if (!path) return std::nullopt;
        return std::filesystem::path(*path);
    }
    // A bare absolute path is taken as it stands, with no percent decoding.
    if (!storedURL.empty() && storedURL.front() == '/') return std::filesystem::path(storedURL);
    return std::nullopt;
}

std::string logFileText() {
    auto path = logFilePath(UserDefaultsHelper::shared().logsURL());
    if (!path) return {};
    appLogger().flush();
    // Not through a link (symbolic or hard), and not from a FIFO, which would hold the reader.
    return DataFile::read(*path).bytes.value_or("");
}

void emptyLogFile() {
    auto path = logFilePath(UserDefaultsHelper::shared().logsURL());
    if (!path) return;
    // Entries still on their way belong to the user who leaves.
    appLogger().flush();
    // Outputs append, so they go on writing from the new end.
    DataFile::open(*path, O_WRONLY | O_TRUNC);
}
