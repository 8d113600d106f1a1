#include "Settings/LogAttachment.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utility/Logger/LoggerManager.h"
#include "foundation/DataFile.h"

namespace fs = std::filesystem;

namespace {
bool isInside(const fs::path& path, const fs::path& folder) {
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && path != folder;
}

// A cut inside a line would start the text with half a line, or half a character.
std::string fromWholeLine(std::string text) {
    const auto newline = text.find('\n');
    if (newline != std::string::npos) return text.substr(newline + 1);
    std::size_t start = 0;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}
}  // namespace

std::string LogAttachment::read(const std::string& storedURL, const fs::path& dataRoot, std::size_t limit) {
    const auto path = logFilePath(storedURL);
    if (!path) return {};
    appLogger().flush();  // what was logged before the ticket goes with it
    std::error_code error;
    if (fs::symlink_status(*path, error).type() != fs::file_type::regular) return {};
    const auto file = fs::canonical(*path, error);
    if (error) return {};
    const auto root = fs::canonical(dataRoot, error);
    if (error || !isInside(file, root)) return {};

    // The checks above looked at names; what is opened must still be a regular
    // file, and not another user's under a second name (a hard link), which
    // DataFile::open makes sure of.
    const auto descriptor = DataFile::open(file, O_RDONLY);
    if (!descriptor) return {};
    struct stat info {};
    if (::fstat(descriptor.get(), &info) != 0) return {};
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t start = size > limit ? size - limit : 0;
    std::string text(size - start, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const auto got = ::pread(descriptor.get(), text.data() + done, text.size() - done, static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    if (start > 0) text = fromWholeLine(std::move(text));
    return text;
}
