#pragma once

#include <optional>
#include <string>
#include <vector>

// A colour as sRGB components 0...1.
struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const RGBA&) const = default;
};

enum class TextAlignment { natural, left, center, right, justified };

struct TextAttributes {
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<RGBA> foregroundColor;
    std::optional<std::string> link;
    std::optional<double> lineSpacing;
    std::optional<TextAlignment> alignment;
    bool operator==(const TextAttributes&) const = default;
};

struct TextRun {
    std::string text;  // UTF-8
    TextAttributes attributes;
    bool operator==(const TextRun&) const = default;
};

// Text made of runs that each carry their attributes.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    void append(std::string text, TextAttributes attributes = {});
    void append(const AttributedString& other);
    // Applies f to the attributes of every run (a whole-range attribute).
    template <class F>
    void updateAttributes(F f) {
        for (auto& run : runs_) f(run.attributes);
    }

    std::string string() const;
    size_t length() const;  // in Unicode scalar values
    bool empty() const { return runs_.empty(); }
    const std::vector<TextRun>& runs() const { return runs_; }
    bool operator==(const AttributedString&) const = default;

private:
    std::vector<TextRun> runs_;
};
