#include "openvpn/DebugLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "foundation/DataFile.h"
#include "openvpn/ManagementLine.h"

namespace OpenVPN {
namespace {
// Secrets shorter than this are masked only where they stand alone between
// quotes: masking every "ab" would leave nothing readable.
constexpr std::size_t shortestMaskedAnywhere = 4;

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

off_t sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}
}  // namespace

DebugLogFile::DebugLogFile(const std::filesystem::path& file, std::size_t limit) : file_(file), limit_(limit) {
    FileDescriptor opened = DataFile::open(file, O_WRONLY | O_CREAT | O_APPEND);
    if (!opened.valid()) return;
    fd_ = std::move(opened);
    // What earlier runs left is cut back now, not only at the next long write.
    trimFor(0);
}

void DebugLogFile::hide(std::string_view secret) {
    if (secret.empty()) return;
    secrets_.emplace_back(secret);
    const auto escaped = ManagementLine::escaped(secret);
    if (escaped != secret) secrets_.push_back(escaped);
}

void DebugLogFile::write(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    writeLines(std::string(stamp, length) + line + "\n");
}

void DebugLogFile::append(std::string_view text) {
    partial_.append(text);
    const auto end = partial_.rfind('\n');
    if (end == std::string::npos) {
        // A line that never ends is written in pieces rather than held without bound.
        if (partial_.size() > limit_ / 4) flush();
        return;
    }
    std::string lines = partial_.substr(0, end + 1);
    partial_.erase(0, end + 1);
    writeLines(std::move(lines));
}

void DebugLogFile::flush() {
    if (partial_.empty()) return;
    writeLines(std::exchange(partial_, {}) + "\n");
}

void DebugLogFile::writeLines(std::string text) {
    if (!fd_.valid()) return;
    for (const auto& secret : secrets_) {
        if (secret.size() >= shortestMaskedAnywhere) {
            replaceAll(text, secret, mask);
        } else {
            replaceAll(text, "\"" + secret + "\"", std::string("\"") + mask + "\"");
            replaceAll(text, "'" + secret + "'", std::string("'") + mask + "'");
        }
    }
    trimFor(text.size());
    // One write, so a line never mixes with another writer's.
    DataFile::writeAll(fd_.get(), text);
}

// Keeps the newest whole lines when incoming bytes would take the file past
// the limit. The file is cut in place, since the app's logger appends to the
// same file through a descriptor of its own, which a replaced file would leave
// writing into the old one.
void DebugLogFile::trimFor(std::size_t incoming) {
    const auto size = static_cast<std::size_t>(sizeOf(fd_.get()));
    if (size + incoming <= limit_) return;
    const std::size_t keep = incoming >= limit_ * 3 / 4 ? 0 : limit_ * 3 / 4 - incoming;
    FileDescriptor rewrite = DataFile::open(file_, O_RDWR);
    struct stat ours {}, theirs {};
    if (!rewrite.valid() || ::fstat(fd_.get(), &ours) != 0 || ::fstat(rewrite.get(), &theirs) != 0 ||
        ours.st_ino != theirs.st_ino || ours.st_dev != theirs.st_dev)
        return;

    std::string tail(std::min(keep, size), '\0');
    const auto from = static_cast<off_t>(size - tail.size());
    if (::pread(rewrite.get(), tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return;
    // From the first whole line; the start of a file is a line's start.
    if (from > 0) {
        const auto newline = tail.find('\n');
        tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
    }
    // Written from the start: this descriptor's offset is 0 and only its writes move it.
    off_t written = 0;
    off_t copiedTo = static_cast<off_t>(size);
    std::string chunk = std::move(tail);
    for (;;) {
        if (!DataFile::writeAll(rewrite.get(), chunk)) return;
        written += static_cast<off_t>(chunk.size());
        // What another writer appended meanwhile moves down too.
        const off_t now = sizeOf(rewrite.get());
        if (now <= copiedTo) break;
        chunk.assign(static_cast<std::size_t>(now - copiedTo), '\0');
        const ssize_t read = ::pread(rewrite.get(), chunk.data(), chunk.size(), copiedTo);
        if (read <= 0) break;
        chunk.resize(static_cast<std::size_t>(read));
        copiedTo += read;
    }
    [[maybe_unused]] const int ignored = ::ftruncate(rewrite.get(), written);
}

}  // namespace OpenVPN
