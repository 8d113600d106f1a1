#pragma once

#include <optional>
#include <string>

// An absolute or relative URL made from text; text with characters that a
// URL cannot hold (spaces, quotes, angle brackets, malformed escapes) makes none.
class URL {
public:
    static std::optional<URL> fromString(const std::string& text);
    static URL fileURL(const std::string& path);

    const std::string& absoluteString() const { return text_; }
    // Lower-case scheme, or "" for a relative URL.
    std::string scheme() const;
    std::string host() const;
    bool isFileURL() const { return scheme() == "file"; }
    // An absolute http or https address with a host: the only links the app
    // hands on, since others could start any handler or be misread.
    bool isWebAddress() const { return (scheme() == "https" || scheme() == "http") && !host().empty(); }
    std::string path() const;

    bool operator==(const URL&) const = default;

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};
