#pragma once

#include <optional>
#include <string>

// The system pasteboard; one per process.
class UIPasteboard {
public:
    static UIPasteboard& general();
    std::optional<std::string> string;
    bool hasStrings() const { return string.has_value(); }
};
