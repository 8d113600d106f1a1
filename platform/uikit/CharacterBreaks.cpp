#include "uikit/CharacterBreaks.h"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace {
// One iterator per thread: building one costs far more than using it.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

// The iterator set on the UTF-8 bytes themselves, so its boundaries are byte
// offsets; none when ICU cannot do it.
class Utf8Breaks {
public:
    explicit Utf8Breaks(const std::string& text) {
        // ICU counts offsets in 32 bits.
        if (text.size() > std::size_t(INT32_MAX)) return;
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        breaks_ = characterBreaks();
        if (breaks_ && U_SUCCESS(status)) breaks_->setText(text_, status);
        if (U_FAILURE(status)) breaks_ = nullptr;
    }
    ~Utf8Breaks() { utext_close(text_); }
    Utf8Breaks(const Utf8Breaks&) = delete;
    Utf8Breaks& operator=(const Utf8Breaks&) = delete;

    icu::BreakIterator* operator->() const { return breaks_; }
    explicit operator bool() const { return breaks_ != nullptr; }

private:
    UText* text_ = nullptr;
    icu::BreakIterator* breaks_ = nullptr;
};

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t CharacterBreaks::lastCharacterStart(const std::string& text) {
    if (text.empty()) return 0;
    Utf8Breaks breaks(text);
    if (breaks) {
        const int32_t start = breaks->preceding(static_cast<int32_t>(text.size()));
        if (start != icu::BreakIterator::DONE) return static_cast<std::size_t>(start);
    }
    // Without ICU, the last code point stands for the character.
    std::size_t start = text.size() - 1;
    while (start > 0 && continues(text[start])) --start;
    return start;
}

std::vector<std::string> CharacterBreaks::characters(const std::string& text) {
    std::vector<std::string> out;
    Utf8Breaks breaks(text);
    if (!breaks) {
        for (char c : text)
            if (continues(c) && !out.empty())
                out.back() += c;
            else
                out.emplace_back(1, c);
        return out;
    }
    int32_t from = breaks->first();
    for (int32_t to = breaks->next(); to != icu::BreakIterator::DONE; from = to, to = breaks->next())
        out.push_back(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    return out;
}

std::vector<std::size_t> CharacterBreaks::boundaries(std::u16string_view text) {
    std::vector<std::size_t> out;
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks || text.size() > std::size_t(INT32_MAX)) return out;
    // Read in place: the iterator refers to the alias, which outlives the walk.
    const icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    breaks->setText(alias);
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        out.push_back(static_cast<std::size_t>(at));
    return out;
}
