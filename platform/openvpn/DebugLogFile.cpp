#include "openvpn/DebugLogFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>

#include "openvpn/ManagementLine.h"

namespace OpenVPN {
namespace {
// Secrets shorter than this are masked only where they stand alone between
// quotes: masking every "ab" would leave nothing readable.
constexpr std::size_t shortestMaskedAnywhere = 4;

std::string base64(std::string_view text) {
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return encoded;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
}  // namespace

DebugLogFile::DebugLogFile(const std::filesystem::path& file, std::size_t limit) : file_(file), limit_(limit) {
    // What earlier runs left is cut back now, not only at the next long write.
    if (isOpen()) trimFor(0);
}

void DebugLogFile::hide(std::string_view secret) {
    if (secret.empty()) return;
    secrets_.emplace_back(secret);
    const auto escaped = ManagementLine::escaped(secret);
    if (escaped != secret) secrets_.push_back(escaped);
    // As a server's pushed auth-token-user, which openvpn prints.
    secrets_.push_back(base64(secret));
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
    file_.append(text);
}

// Room for incoming bytes within the limit, leaving about a quarter of it
// free, so the file is not cut again at the next line.
void DebugLogFile::trimFor(std::size_t incoming) {
    const std::size_t kept = limit_ * 3 / 4;
    file_.keepNewest(incoming >= kept ? 0 : kept - incoming, incoming >= limit_ ? 0 : limit_ - incoming);
}

}  // namespace OpenVPN
