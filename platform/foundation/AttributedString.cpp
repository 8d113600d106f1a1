#include "foundation/AttributedString.h"

AttributedString::AttributedString(std::string text, TextAttributes attributes) {
    append(std::move(text), std::move(attributes));
}

void AttributedString::append(std::string text, TextAttributes attributes) {
    if (text.empty()) return;
    // Neighbouring runs with the same attributes are one run, so equal texts
    // compare equal however they were built.
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().text += text;
        return;
    }
    runs_.push_back(TextRun{std::move(text), std::move(attributes)});
}

void AttributedString::append(const AttributedString& other) {
    if (&other == this) {
        const auto copy = other.runs_;
        for (const auto& run : copy) append(run.text, run.attributes);
        return;
    }
    for (const auto& run : other.runs_) append(run.text, run.attributes);
}

std::string AttributedString::string() const {
    std::string out;
    for (const auto& run : runs_) out += run.text;
    return out;
}

size_t AttributedString::length() const {
    size_t count = 0;
    for (const auto& run : runs_)
        for (unsigned char c : run.text)
            if ((c & 0xC0) != 0x80) ++count;  // every byte that starts a UTF-8 sequence
    return count;
}
