/*
 * Checks a URL's text once, when it is made, and answers scheme, host and path on demand by
 * slicing the stored text.
 */
#include "uikit/URL.h"

#include <cctype>

namespace {
bool allowed(unsigned char c) {
    if (std::isalnum(c)) return true;
    static const std::string extra = "-._~:/?#[]@!$&'()*+,;=%";
    return extra.find(char(c)) != std::string::npos;
}
}  // namespace

std::optional<URL> URL::fromString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!allowed(c)) return std::nullopt;
        if (c == '%') {
            // A percent sign must be followed by two hex digits, so "%4" at the end or "%zz"
            // rejects the whole text.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return std::nullopt;
        }
    }
    return URL(text);
}

URL URL::fileURL(const std::string& path) { return URL("file://" + path); }

std::string URL::scheme() const {
    auto colon = text_.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    for (size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text_[i]);
        // The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
        // Example: "Mailto:x" gives "mailto".
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return "";
    }
    std::string s = text_.substr(0, colon);
    for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string URL::host() const {
    auto start = text_.find("://");
    if (start == std::string::npos) return "";
    start += 3;
    auto end = text_.find_first_of("/?#", start);
    std::string authority = text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) authority = authority.substr(0, colon);
    return authority;
}

std::string URL::path() const {
    auto start = text_.find("://");
    // Without "://" the path runs from the start of the text; with it but no later slash, the path
    // is empty.
    size_t from = start == std::string::npos ? 0 : text_.find('/', start + 3);
    if (from == std::string::npos) return "";
    auto end = text_.find_first_of("?#", from);
    return text_.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
